// Bump maps from height maps: the normal map of texture slot n as renderer
// texture n + 224, its sun-shaded colour copy n + 1344, the smoothed height
// n + 672 and the horizon map n + 1120, with the image operations behind
// them.
#include "scene/bump_maps.h"

#include "render/3d_api_base.h"
#include "scene/scene_textures.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

inline int BumpWrap(int v, int n) {
    v %= n;
    return v < 0 ? v + n : v;
}

inline uint8_t BumpByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint8_t)(int)v;
}

// A height map the operations accept: both sides from 1 to the largest side
// of a scene image.
inline bool BumpSizeOk(int w, int h) { return w > 0 && h > 0 && w <= WOX_MAX_IMAGE_SIDE && h <= WOX_MAX_IMAGE_SIDE; }

void BumpNormalPixel(const uint8_t *height, int w, int h, int x, int y, const float hv[256], uint8_t *out) {
    const uint8_t k0 = height[(size_t)y * w + x];
    const float c = hv[k0];
    const float gxp = hv[height[(size_t)y * w + BumpWrap(x + 1, w)]] - c;
    const float gxm = c - hv[height[(size_t)y * w + BumpWrap(x - 1, w)]];
    const float gyp = hv[height[(size_t)BumpWrap(y + 1, h) * w + x]] - c;
    const float gym = c - hv[height[(size_t)BumpWrap(y - 1, h) * w + x]];
    const float w1 = 1.0f / std::sqrt(gxp * gxp + gym * gym + 0.64f);
    const float w2 = 1.0f / std::sqrt(gxp * gxp + gyp * gyp + 0.64f);
    const float w3 = 1.0f / std::sqrt(gyp * gyp + gxm * gxm + 0.64f);
    const float w4 = 1.0f / std::sqrt(gym * gym + gxm * gxm + 0.64f);
    const float nx = (w1 + w2) * gxp + (w3 + w4) * gxm;
    const float ny = (w2 + w3) * gyp + (w1 + w4) * gym;
    const float s = w1 + w2 + w3 + w4;
    const float nz = 0.8f * s;
    const float k = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    out[0] = BumpByte(127.0f * k * nx + 128.0f);
    out[1] = BumpByte(127.0f * k * ny + 128.0f);
    out[2] = BumpByte(101.6f * k * s + 128.0f);
    out[3] = k0 < 32 ? 0 : (uint8_t)(k0 - 32);
}

// The elevation walk from p along (dx, dy): 1 when no neighbour within
// `steps` is higher, else the smallest sine of the angle up to one.
float BumpHorizonWalk(const uint8_t *height, int w, int h, int x, int y, int dx, int dy, int steps, bool wrap,
                      int x0, int y0, int x1, int y1) {
    const float hp = height[(size_t)y * w + x];
    float b = 1.0f;
    for (int k = 1; k <= steps; k++) {
        int qx = x + k * dx, qy = y + k * dy;
        if (wrap) {
            qx = BumpWrap(qx, w);
            qy = BumpWrap(qy, h);
        } else {
            qx = qx < x0 ? x0 : (qx > x1 ? x1 : qx);
            qy = qy < y0 ? y0 : (qy > y1 ? y1 : qy);
        }
        const float e = ((float)height[(size_t)qy * w + qx] - hp) / 255.0f;
        if (e > 0.0f) {
            const float d = (float)k / 255.0f;
            const float v = d / std::sqrt(e * e + d * d);
            if (v < b) b = v;
        }
    }
    return b;
}

const int BUMP_DIRS[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

}  // namespace

void BumpHeightTable(float hv[256]) {
    hv[0] = 0.0f;
    for (int k = 1; k < 256; k++) hv[k] = 50.0f * std::sqrt((float)k / 255.0f);
}

void BumpNormalMap(const uint8_t *height, int w, int h, uint8_t *rgba) {
    BumpNormalMapRect(height, w, h, 0, 0, w, h, rgba);
}

void BumpNormalMapRect(const uint8_t *height, int w, int h, int x, int y, int rw, int rh, uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h)) return;
    float hv[256];
    BumpHeightTable(hv);
    for (int j = 0; j < rh; j++)
        for (int i = 0; i < rw; i++)
            BumpNormalPixel(height, w, h, BumpWrap(x + i, w), BumpWrap(y + j, h), hv,
                            rgba + 4 * ((size_t)j * rw + i));
}

void BumpSmooth(uint8_t *img, int w, int h) {
    if (!img || !BumpSizeOk(w, h)) return;
    std::vector<uint8_t> src(img, img + (size_t)w * h);
    auto at = [&](int x, int y) -> int {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : src[(size_t)y * w + x];
    };
    auto edge = [&](int x, int y) {
        const int v = 4 * at(x, y) + 2 * (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) +
                      at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
        img[(size_t)y * w + x] = (uint8_t)(v / 16);
    };
    for (int y = 0; y < h; y++) {
        if (y == 0 || y == h - 1 || w < 3) {
            for (int x = 0; x < w; x++) edge(x, y);
            continue;
        }
        // Inside rows: every neighbour exists.
        const uint8_t *a = &src[(size_t)(y - 1) * w], *b = a + w, *c = b + w;
        uint8_t *o = img + (size_t)y * w;
        edge(0, y);
        for (int x = 1; x < w - 1; x++) {
            const int v = 4 * b[x] + 2 * (b[x - 1] + b[x + 1] + a[x] + c[x]) + a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1];
            o[x] = (uint8_t)(v >> 4);
        }
        edge(w - 1, y);
    }
}

void BumpConv(int32_t *img, int w, int h) {
    if (!img || !BumpSizeOk(w, h)) return;
    std::vector<int32_t> src(img, img + (size_t)w * h);
    auto at = [&](int x, int y) -> int64_t {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return src[(size_t)y * w + x];
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img[(size_t)y * w + x] =
                (int32_t)((3 * at(x, y) + at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 7);
}

void BumpHorizonMap(const uint8_t *height, int w, int h, int steps, uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h)) return;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int d = 0; d < 4; d++) {
                const float b =
                    BumpHorizonWalk(height, w, h, x, y, BUMP_DIRS[d][0], BUMP_DIRS[d][1], steps, true, 0, 0, 0, 0);
                rgba[4 * ((size_t)y * w + x) + d] = (uint8_t)(int)(255.0f * b);
            }
}

void BumpHorizonMapRect(const uint8_t *height, int w, int h, int x0, int y0, int rw, int rh, int steps,
                        uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h) || rw <= 0 || rh <= 0 || x0 < 0 || y0 < 0 || x0 + rw > w ||
        y0 + rh > h)
        return;
    const int x1 = x0 + rw - 1, y1 = y0 + rh - 1;
    for (int j = 0; j < rh; j++)
        for (int i = 0; i < rw; i++)
            for (int d = 0; d < 4; d++) {
                const float b = BumpHorizonWalk(height, w, h, x0 + i, y0 + j, BUMP_DIRS[d][0], BUMP_DIRS[d][1],
                                                steps, false, x0, y0, x1, y1);
                rgba[4 * ((size_t)j * rw + i) + d] = (uint8_t)(int)(255.0f * b);
            }
}

CVector BumpSunLight(const CVector &d) {
    CVector l;
    l.Init(-d.x, -d.z, 1.0f + d.y);
    const float n = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
    if (n > 0.0f) l.Init(l.x / n, l.y / n, l.z / n);
    return l;
}

void BumpSunShade(const uint8_t *normal, int w, int h, const uint8_t *colour, int W, int H, const CVector &light,
                  const float ambient[3], int form, uint8_t *out) {
    if (!normal || !colour || !out || !BumpSizeOk(w, h) || !BumpSizeOk(W, H)) return;
    for (int Y = 0; Y < H; Y++) {
        int y = (int)((int64_t)Y * (h - 1) / H);
        if (y > h - 1) y = h - 1;
        for (int X = 0; X < W; X++) {
            int x = (int)((int64_t)X * (w - 1) / W);
            if (x > w - 1) x = w - 1;
            const uint8_t *p = normal + 4 * ((size_t)y * w + x);
            float dx, dy, dz;
            if (form == BUMP_SUN_SHADE_PLAIN) {
                dx = ((float)p[0] - 128.0f) / 127.0f;
                dy = ((float)p[1] - 128.0f) / 127.0f;
            } else {
                dx = (128.0f - (float)p[0]) / 127.0f;
                dy = (128.0f - (float)p[1]) / 127.0f;
            }
            dz = ((float)p[2] - 128.0f) / 127.0f;
            const float dn = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (dn > 0.0f) {
                dx /= dn;
                dy /= dn;
                dz /= dn;
            }
            float t = 1.1f * (light.x * dx + light.y * dy + light.z * dz);
            if (t < 0.0f) t = 0.0f;
            const float u = 2.0f * (t < 1.0f ? t : 1.0f);
            const uint8_t *c = colour + 4 * ((size_t)Y * W + X);
            uint8_t *o = out + 4 * ((size_t)Y * W + X);
            for (int k = 0; k < 3; k++) {
                float v = (float)c[k] / 255.0f * u;
                if (v > 1.0f) v = 1.0f;
                if (form == BUMP_SUN_SHADE_SCENE) {
                    o[k] = BumpByte(v * ambient[k] * 255.0f);
                } else if (form == BUMP_SUN_SHADE_FAKE) {
                    v *= ambient[k];
                    if (v > 1.0f) v = 1.0f;
                    o[k] = BumpByte(v * 256.0f);
                } else {
                    o[k] = BumpByte(v * 255.0f);
                }
            }
            o[3] = form == BUMP_SUN_SHADE_FAKE ? 255 : c[3];
        }
    }
}

// ---------------------------------------------------------------------------
// The scene's bump textures.

namespace {

void BumpUpload(C3DAPIBASE *api, int number, const uint8_t *pixels, int w, int h) {
    if (api->IsActiveTexture(number)) api->FreeTexture(number);
    api->CreateTexture(number, w, h, (char *)pixels, w, h, 1);
}

void BumpFreeIfActive(C3DAPIBASE *api, int number) {
    if (api->IsActiveTexture(number)) api->FreeTexture(number);
}

}  // namespace

void WOX::Smooth(char *img, int w, int h) { BumpSmooth((uint8_t *)img, w, h); }

void WOX::Conv(int *img, int w, int h) { BumpConv((int32_t *)img, w, h); }

// The sun-shaded copy of slot n's colour texture through the normal map,
// uploaded as n + 1344; nothing when the slot holds no colour image.
static void BumpSunShadedCopy(WOX *scene, int n, const uint8_t *normal, int w, int h, int form) {
    const TextureSlot &t = scene->textures[n];
    if (!t.used || !t.pixels || !BumpSizeOk(t.width, t.height)) return;
    std::vector<uint8_t> out((size_t)t.width * t.height * 4);
    const float ambient[3] = {scene->Ambient.r, scene->Ambient.g, scene->Ambient.b};
    BumpSunShade(normal, w, h, t.pixels, t.width, t.height, BumpSunLight(scene->DayLightVector), ambient, form,
                 out.data());
    BumpUpload(scene->API, n + 1344, out.data(), t.width, t.height);
}

void WOX::CreateBumpMap(int n, char *height, int w, int h) {
    if (!BumpMapping || !API || n < 0 || n >= WOX_TEXTURE_SLOTS || !height || !BumpSizeOk(w, h)) return;
    const size_t count = (size_t)w * h;
    std::vector<uint8_t> normal(count * 4);
    BumpNormalMap((const uint8_t *)height, w, h, normal.data());
    BumpUpload(API, n + 224, normal.data(), w, h);
    if (SunShadedBumps && nVegetals > 0) BumpSunShadedCopy(this, n, normal.data(), w, h, BUMP_SUN_SHADE_SCENE);
    if (!ReliefMaps) {
        BumpFreeIfActive(API, n + 672);
        BumpFreeIfActive(API, n + 1120);
        return;
    }
    std::vector<uint8_t> smooth((const uint8_t *)height, (const uint8_t *)height + count);
    for (int i = 0; i < 4; i++) BumpSmooth(smooth.data(), w, h);
    std::vector<uint8_t> relief(count * 4);
    for (size_t i = 0; i < count; i++) {
        relief[4 * i] = relief[4 * i + 1] = 128;
        relief[4 * i + 2] = 255;
        relief[4 * i + 3] = smooth[i];
    }
    BumpUpload(API, n + 672, relief.data(), w, h);
    BumpHorizonMap(smooth.data(), w, h, 7, relief.data());
    BumpUpload(API, n + 1120, relief.data(), w, h);
}

void WOX::CreateBumpMapMinima(int n, char *height, int w, int h) {
    if (!BumpMapping || !API || n < 0 || n >= WOX_TEXTURE_SLOTS || !height || !BumpSizeOk(w, h)) return;
    std::vector<uint8_t> normal((size_t)w * h * 4);
    BumpNormalMap((const uint8_t *)height, w, h, normal.data());
    BumpUpload(API, n + 224, normal.data(), w, h);
}

void WOX::GenerateFakeBumpTexture(int n, char *height, int w, int h) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !height || !BumpSizeOk(w, h)) return;
    if (!SunShadedBumps || !API) return;
    std::vector<uint8_t> normal((size_t)w * h * 4);
    BumpNormalMap((const uint8_t *)height, w, h, normal.data());
    BumpSunShadedCopy(this, n, normal.data(), w, h, BUMP_SUN_SHADE_FAKE);
}

void WOX::FastBumpMap(int n, char *height, int x, int y, int w, int h) {
    if (!API || n < 0 || n >= WOX_TEXTURE_SLOTS || !height) return;
    const int W = bumps[n].width, H = bumps[n].height;
    if (!BumpSizeOk(W, H)) return;
    // The rectangle is kept inside the map.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w > W - x) w = W - x;
    if (h > H - y) h = H - y;
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> rect((size_t)w * h * 4);
    BumpNormalMapRect((const uint8_t *)height, W, H, x, y, w, h, rect.data());
    API->ModifyTextureFromMem4_RGB(n + 224, x, y, w, h, (char *)rect.data());
    if (!ReliefMaps) return;
    std::vector<uint8_t> smooth((const uint8_t *)height, (const uint8_t *)height + (size_t)W * H);
    for (int i = 0; i < 8; i++) BumpSmooth(smooth.data(), W, H);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            uint8_t *p = &rect[4 * ((size_t)j * w + i)];
            p[0] = p[1] = 128;
            p[2] = 255;
            p[3] = smooth[(size_t)(y + j) * W + x + i];
        }
    API->ModifyTextureFromMem4_RGB(n + 672, x, y, w, h, (char *)rect.data());
    BumpHorizonMapRect(smooth.data(), W, H, x, y, w, h, 15, rect.data());
    API->ModifyTextureFromMem4_RGB(n + 1120, x, y, w, h, (char *)rect.data());
}

char *WOX::FakeTexture(int n, char *height, int w, int h) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !height || !BumpSizeOk(w, h)) return nullptr;
    const TextureSlot &t = textures[n];
    if (!t.used || !t.pixels || !BumpSizeOk(t.width, t.height)) return nullptr;
    std::vector<uint8_t> normal((size_t)w * h * 4);
    BumpNormalMap((const uint8_t *)height, w, h, normal.data());
    uint8_t *out = (uint8_t *)malloc((size_t)t.width * t.height * 4);
    if (!out) return nullptr;
    const float ambient[3] = {1.0f, 1.0f, 1.0f};
    BumpSunShade(normal.data(), w, h, t.pixels, t.width, t.height, BumpSunLight(DayLightVector), ambient,
                 BUMP_SUN_SHADE_PLAIN, out);
    return (char *)out;
}

void WOX::FreeBumpMap(int n) {
    if (!API || n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    BumpFreeIfActive(API, n + 224);
    BumpFreeIfActive(API, n + 672);
    BumpFreeIfActive(API, n + 1120);
    if (SunShadedBumps) BumpFreeIfActive(API, n + 1344);
}
