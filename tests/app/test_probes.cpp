// The one-shot scene render, the environment probes, the reflection
// textures and the real-time panorama probes. Without a window: the probe
// face table, the tile copy, the half turn, the latitude-longitude map and
// the warp mesh. On a window (Mesa offscreen): the render's hooks, fog,
// environment sphere and halos, and the probes of a closed room whose six
// walls have their own colours (two of them split in halves, so that a
// mirrored or upside-down face shows), read back as pixels.
#include "tests/app/player_fixture.h"
#include "tests/render/gl_test_window.h"

#include "anim/animation_time.h"
#include "app/main_init.h"
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "frame/probes.h"
#include "frame/realtime_probe.h"
#include "frame/render_scene.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hooks.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "tests/glsl_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- Without a window ------------------------------------------------------

struct ProbeRGB {
    unsigned char r, g, b;
    bool operator==(const ProbeRGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A fresh probe image of tile size n.
void ProbeInitImage(int n) {
    free(probic.data);
    probic.data = (unsigned char *)calloc((size_t)12 * n * n, 4);
    probic.width = 3 * n;
    probic.height = 4 * n;
    size_probic = n;
}

void ProbeFreeImage() {
    free(probic.data);
    probic.data = nullptr;
    probic.width = probic.height = 0;
}

ProbeRGB ProbePixel(const unsigned char *img, int w, int x, int y) {
    const unsigned char *p = img + ((size_t)y * w + x) * 4;
    return {p[0], p[1], p[2]};
}

TEST(ProbeTable, FacesTilesMirrorsAndViews) {
    struct Row {
        int face, x, y, mx, my;
        CVector dir;
    } rows[] = {
        {0, 1, 1, 0, 0, {0, 0, 1}},   {1, 1, 3, 1, 1, {0, 0, -1}}, {2, 2, 1, 0, 0, {1, 0, 0}},
        {3, 0, 1, 0, 0, {-1, 0, 0}}, {4, 1, 2, 0, 0, {0, 1, 0}},  {5, 1, 0, 0, 0, {0, -1, 0}},
        {9, 1, 1, 0, 0, {0, 0, 1}},  // outside the table: face 0
    };
    const CVector pos = MakeVector(2, -3, 5);
    for (const Row &r : rows) {
        CMatrix view, expect;
        int x = -1, y = -1, mx = -1, my = -1;
        CVector cam, tgt;
        const float z = ProbeParams(pos, &view, r.face, &x, &y, &mx, &my, &cam, &tgt);
        EXPECT_EQ(x, r.x) << r.face;
        EXPECT_EQ(y, r.y) << r.face;
        EXPECT_EQ(mx, r.mx) << r.face;
        EXPECT_EQ(my, r.my) << r.face;
        EXPECT_FLOAT_EQ(cam.x, pos.x);
        EXPECT_FLOAT_EQ(tgt.x, pos.x + r.dir.x) << r.face;
        EXPECT_FLOAT_EQ(tgt.y, pos.y + r.dir.y) << r.face;
        EXPECT_FLOAT_EQ(z, pos.z + r.dir.z) << r.face;
        expect.Id();
        expect.View(pos, r.dir, 0);
        for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(view.m[i], expect.m[i]) << r.face << " " << i;
    }
}

TEST(ProbeTable, TileCopyMirrorsAndStaysInsideTheImage) {
    const int n = 4;
    ProbeInitImage(n);
    // Face pixel (row i, column j) = (i, j, 7), alpha 0.
    auto face = [] {
        unsigned char *f = (unsigned char *)malloc(n * n * 4);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                unsigned char *p = f + (i * n + j) * 4;
                p[0] = (unsigned char)i, p[1] = (unsigned char)j, p[2] = 7, p[3] = 0;
            }
        return f;
    };
    setDataToProbe(face(), 1, 3, 1, 1);  // face 1's place: both mirrored
    setDataToProbe(face(), 1, 0, 0, 0);  // face 5's place: as it is
    setDataToProbe(face(), 2, 1, 1, 0);
    const int W = 3 * n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            EXPECT_EQ(ProbePixel(probic.data, W, n + n - 1 - j, 3 * n + n - 1 - i), (ProbeRGB{(unsigned char)i, (unsigned char)j, 7}));
            EXPECT_EQ(ProbePixel(probic.data, W, n + j, i), (ProbeRGB{(unsigned char)i, (unsigned char)j, 7}));
            EXPECT_EQ(ProbePixel(probic.data, W, 2 * n + n - 1 - j, n + i), (ProbeRGB{(unsigned char)i, (unsigned char)j, 7}));
            EXPECT_EQ(probic.data[((3 * n + i) * W + n + j) * 4 + 3], 255);
        }
    // The other tiles stay black; a tile outside the image is dropped.
    EXPECT_EQ(ProbePixel(probic.data, W, 0, 0), (ProbeRGB{0, 0, 0}));
    setDataToProbe(face(), 3, 4, 0, 0);
    setDataToProbe(face(), -1, 0, 0, 0);
    EXPECT_EQ(ProbePixel(probic.data, W, 0, 0), (ProbeRGB{0, 0, 0}));
    ProbeFreeImage();
    setDataToProbe(face(), 1, 1, 0, 0);  // no image: the face is freed all the same
}

TEST(ProbeTable, HalfTurnAndTheMapOfSixColouredTiles) {
    const int n = 3;
    char *img = (char *)malloc(n * n * 4);
    for (int p = 0; p < n * n; p++) img[4 * p] = (char)p, img[4 * p + 1] = (char)(2 * p), img[4 * p + 2] = 9, img[4 * p + 3] = 0;
    unsigned char *t = (unsigned char *)flippy(img, n);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            const int src = r * n + c;
            EXPECT_EQ(ProbePixel(t, n, n - 1 - c, n - 1 - r), (ProbeRGB{(unsigned char)src, (unsigned char)(2 * src), 9}));
            EXPECT_EQ(t[((n - 1 - r) * n + n - 1 - c) * 4 + 3], 255);
        }
    free(t);

    // Tiles of the map's sampling: +X (1, 1), -X (1, 3), +Y (0, 1), -Y (2, 1),
    // +Z (1, 0), -Z (1, 2), each one colour.
    const int s = 8;
    ProbeInitImage(s);
    const struct {
        int x, y;
        ProbeRGB c;
    } tiles[6] = {{1, 1, {10, 0, 0}}, {1, 3, {20, 0, 0}}, {0, 1, {30, 0, 0}},
                  {2, 1, {40, 0, 0}}, {1, 0, {50, 0, 0}}, {1, 2, {60, 0, 0}}};
    for (const auto &tl : tiles)
        for (int i = 0; i < s; i++)
            for (int j = 0; j < s; j++) {
                unsigned char *p = probic.data + (((size_t)tl.y * s + i) * 3 * s + tl.x * s + j) * 4;
                p[0] = tl.c.r;
            }
    const int m = 16;
    unsigned char *map = CalculateEnvMapFromProbe(m);
    ASSERT_NE(map, nullptr);
    for (int j = 0; j < m; j++) EXPECT_EQ(map[j * 4], 30) << j;  // the top row looks along +Y
    // The middle row: +X at f = 0, +Z at a quarter turn, -X at half, -Z at three quarters.
    const int mid = m / 2;
    EXPECT_EQ(map[(mid * m + 0) * 4], 10);
    EXPECT_EQ(map[(mid * m + (m - 1) / 4) * 4], 50);
    EXPECT_EQ(map[(mid * m + (m - 1) / 2) * 4], 20);
    EXPECT_EQ(map[(mid * m + 3 * (m - 1) / 4) * 4], 60);
    EXPECT_EQ(map[(mid * m + m - 1) * 4], 10);
    for (int p = 0; p < m * m; p++) ASSERT_EQ(map[4 * p + 3], 255);
    free(map);
    EXPECT_EQ(CalculateEnvMapFromProbe(0), nullptr);
    unsigned char *one = CalculateEnvMapFromProbe(1);  // a single column: no division by zero
    ASSERT_NE(one, nullptr);
    free(one);
    ProbeFreeImage();
    unsigned char *black = CalculateEnvMapFromProbe(2);  // no probe image: black
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black[0] + black[1] + black[2], 0);
    EXPECT_EQ(black[3], 255);
    free(black);
}

// The map of an n x n latitude-longitude image by its steps as written:
// rows from the latitude pi/2 down by pi/n, the longitude of column j
// f = j x 2 pi / (n - 1), the face chosen by the strictly smallest inverse
// (a tie keeps the sample before), the tile texel clamped into the tile
// and the image.
std::vector<unsigned char> ProbeMapByItsSteps(int n) {
    std::vector<unsigned char> out((size_t)n * n * 4, 0);
    const int s = size_probic, W = (int)probic.width, H = (int)probic.height;
    const float pi = 3.1415927f;
    float t = 1.5707964f, u = 0, v = 0;
    int col = 1, row = 1;
    for (int i = 0; i < n; i++, t -= pi / (float)n)
        for (int j = 0; j < n; j++) {
            const float f = (float)j * 2.0f * pi / (float)(n - 1);
            const float x = cosf(f) * cosf(t), y = sinf(t), z = sinf(f) * cosf(t);
            const float ix = 1.0f / fabsf(x), iy = 1.0f / fabsf(y), iz = 1.0f / fabsf(z);
            if (ix < iy && ix < iz) {
                u = (1 - y / fabsf(x)) / 2;
                row = x > 0 ? 1 : 3;
                col = 1;
                v = x > 0 ? (1 - z / fabsf(x)) / 2 : (1 + z / fabsf(x)) / 2;
            } else if (iy < ix && iy < iz) {
                v = (1 - z / fabsf(y)) / 2;
                col = y > 0 ? 0 : 2;
                row = 1;
                u = y > 0 ? (1 + x / fabsf(y)) / 2 : (1 - x / fabsf(y)) / 2;
            } else if (iz < ix && iz < iy) {
                u = (1 - y / fabsf(z)) / 2;
                col = 1;
                row = z > 0 ? 0 : 2;
                v = z > 0 ? (1 + x / fabsf(z)) / 2 : (1 - x / fabsf(z)) / 2;
            }
            const int px = std::min(std::max((int)(u * s), 0), s - 1), py = std::min(std::max((int)(v * s), 0), s - 1);
            const int X = std::min(col * s + px, W - 1), Y = std::min(row * s + py, H - 1);
            const unsigned char *src = probic.data + ((size_t)Y * W + X) * 4;
            unsigned char *d = &out[((size_t)i * n + j) * 4];
            d[0] = src[0], d[1] = src[1], d[2] = src[2], d[3] = 255;
        }
    return out;
}

// Every texel of the probe its own colour, so that a sample taken one texel
// or one face aside shows: a column's longitude rounded otherwise than its
// steps say lands on another texel at the face borders.
TEST(ProbeTable, MapOfDistinctTexelsFollowsItsSteps) {
    const int sizes[][2] = {{4, 20}, {32, 57}, {8, 100}, {16, 64}};
    for (const auto &c : sizes) {
        const int s = c[0], n = c[1];
        ProbeInitImage(s);
        for (int y = 0; y < 4 * s; y++)
            for (int x = 0; x < 3 * s; x++) {
                unsigned char *p = probic.data + ((size_t)y * 3 * s + x) * 4;
                p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x ^ y), p[3] = 255;
            }
        unsigned char *map = CalculateEnvMapFromProbe(n);
        ASSERT_NE(map, nullptr);
        const std::vector<unsigned char> want = ProbeMapByItsSteps(n);
        EXPECT_EQ(std::vector<unsigned char>(map, map + want.size()), want) << "s " << s << " n " << n;
        free(map);
    }
    ProbeFreeImage();
}

// The direction that the image of face f shows at (u, v), as the mesh
// stores it: the face's own axes as the real-time probe's face views lay
// them out.
CVector ProbeWarpFaceDirection(int f, float u, float v) {
    static const float axes[6][3][3] = {
        // view direction, direction of growing u, direction of growing v
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    const float a = 2 * u - 1, b = 2 * v - 1;
    CVector d;
    d.x = axes[f][0][0] + a * axes[f][1][0] + b * axes[f][2][0];
    d.y = axes[f][0][1] + a * axes[f][1][1] + b * axes[f][2][1];
    d.z = axes[f][0][2] + a * axes[f][1][2] + b * axes[f][2][2];
    d.Normalise();
    return d;
}

CVector ProbePanoramaDirection(float x, float y) {
    const double pi = 3.14159265358979323846;
    const double th = 2 * pi * (x - 0.5), ph = pi * (y - 0.5);
    return MakeVector((float)(cos(ph) * sin(th)), (float)sin(ph), (float)(-cos(ph) * cos(th)));
}

TEST(ProbeWarpMesh, EveryVertexShowsItsDirectionInsideItsFaceArea) {
    const WarpMesh &m = ProbeWarpMesh();
    ASSERT_GT(m.nFaces, 1000);
    ASSERT_EQ(m.nVerts, 3 * m.nFaces);
    int perFace[6] = {};
    for (int t = 0; t < m.nFaces; t++) {
        const int f = m.faces[4 * t + 3];
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 5);
        perFace[f]++;
        for (int k = 0; k < 3; k++) {
            const int i = m.faces[4 * t + k];
            ASSERT_EQ(i, 3 * t + k);  // three vertices of its own
            const float *p = m.verts + 4 * i;
            const float x = p[0], y = p[1], u = p[2], v = p[3];
            ASSERT_GE(u, -1e-4f);
            ASSERT_LE(u, 1 + 1e-4f);
            ASSERT_GE(v, -1e-4f);
            ASSERT_LE(v, 1 + 1e-4f);
            const CVector a = ProbePanoramaDirection(x, y), b = ProbeWarpFaceDirection(f, u, v);
            // At the poles the longitude plays no part.
            ASSERT_NEAR(a.x, b.x, 1e-3f) << f << " " << x << " " << y;
            ASSERT_NEAR(a.y, b.y, 1e-3f) << f << " " << x << " " << y;
            ASSERT_NEAR(a.z, b.z, 1e-3f) << f << " " << x << " " << y;
            const float e = 1e-5f;
            switch (f) {
            case 0: EXPECT_TRUE(x >= 0.375f - e && x <= 0.625f + e) << x; break;
            case 1: EXPECT_TRUE(x >= 0.625f - e && x <= 0.875f + e) << x; break;
            case 3: EXPECT_TRUE(x >= 0.125f - e && x <= 0.375f + e) << x; break;
            case 2: EXPECT_TRUE((x >= -0.016f && x <= 0.125f + e) || (x >= 0.875f - e && x <= 1 + e)) << x; break;
            case 4: EXPECT_TRUE(y >= 0.6959f && y <= 1 + e && x >= -0.125f && x <= 1 + e) << x << " " << y; break;
            case 5: EXPECT_TRUE(y >= -e && y <= 0.3041f && x >= -0.125f && x <= 1 + e) << x << " " << y; break;
            }
            if (f < 4) {
                EXPECT_TRUE(y >= 0.25f - e && y <= 0.75f + e) << f << " " << y;
            }
        }
    }
    for (int f = 0; f < 6; f++) EXPECT_GT(perFace[f], 0) << f;
    // The telling places of the faces.
    struct Row {
        int face;
        float x, y, u, v;
    } rows[] = {
        {0, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.375f, 0.5f, 1, 0.5f}, {0, 0.625f, 0.5f, 0, 0.5f},
        {0, 0.5f, 0.25f, 0.5f, 0},   {0, 0.5f, 0.75f, 0.5f, 1},  {1, 0.75f, 0.5f, 0.5f, 0.5f},
        {1, 0.625f, 0.5f, 1, 0.5f},  {3, 0.25f, 0.5f, 0.5f, 0.5f}, {2, 0, 0.5f, 0.5f, 0.5f},
        {2, 1, 0.5f, 0.5f, 0.5f},    {4, 0.5f, 0.75f, 0.5f, 0},  {4, 0, 0.75f, 0.5f, 1},
        {4, 0.25f, 0.75f, 1, 0.5f},  {5, 0.5f, 0.25f, 0.5f, 0},
    };
    for (const Row &r : rows) {
        bool found = false;
        for (int t = 0; t < m.nFaces && !found; t++) {
            if (m.faces[4 * t + 3] != r.face) continue;
            for (int k = 0; k < 3 && !found; k++) {
                const float *p = m.verts + 4 * m.faces[4 * t + k];
                if (fabsf(p[0] - r.x) > 1e-5f || fabsf(p[1] - r.y) > 1e-5f) continue;
                found = true;
                EXPECT_NEAR(p[2], r.u, 1e-4f) << r.face << " " << r.x << " " << r.y;
                EXPECT_NEAR(p[3], r.v, 1e-4f) << r.face << " " << r.x << " " << r.y;
            }
        }
        EXPECT_TRUE(found) << r.face << " " << r.x << " " << r.y;
    }
    // Only the +y face is drawn mirrored, both ways.
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(SecondaryProbeFaces[f].mirrorX, f == 4 ? 1 : 0) << f;
        EXPECT_EQ(SecondaryProbeFaces[f].mirrorY, f == 4 ? 1 : 0) << f;
    }
}

// --- On a window -------------------------------------------------------------

// Colours of the room's walls: +x, -x, +y, -y; +z split into its upper
// (y < 0) and lower halves; -z split into its +x and -x halves.
const ProbeRGB kRoomPX = {255, 0, 0}, kRoomNX = {0, 255, 0}, kRoomPY = {0, 0, 255}, kRoomNY = {255, 255, 0};
const ProbeRGB kRoomPZUp = {255, 0, 255}, kRoomPZDown = {255, 128, 0};
const ProbeRGB kRoomNZPlusX = {0, 255, 255}, kRoomNZMinusX = {128, 128, 128};

// The wall colour seen along d, or false near an edge of the walls.
bool ProbeRoomColour(CVector d, ProbeRGB *c, float margin = 0.15f) {
    const float ax = fabsf(d.x), ay = fabsf(d.y), az = fabsf(d.z);
    const float big = fmaxf(ax, fmaxf(ay, az));
    const float second = ax == big ? fmaxf(ay, az) : ay == big ? fmaxf(ax, az) : fmaxf(ax, ay);
    if (big - second < margin * big) return false;
    if (ax == big) *c = d.x > 0 ? kRoomPX : kRoomNX;
    else if (ay == big) *c = d.y > 0 ? kRoomPY : kRoomNY;
    else if (d.z > 0) {
        if (fabsf(d.y) < margin * az) return false;
        *c = d.y < 0 ? kRoomPZUp : kRoomPZDown;
    } else {
        if (fabsf(d.x) < margin * az) return false;
        *c = d.x > 0 ? kRoomNZPlusX : kRoomNZMinusX;
    }
    return true;
}

// The room as the environment sphere's buffer: walls at distance 10 drawn
// from both sides, placed so that the sphere's half turn about z puts them
// where the colours say.
void ProbeBuildRoom() {
    struct Quad {
        CVector a, b, c, d;
        ProbeRGB col;
    };
    std::vector<Quad> q;
    const float L = 10;
    auto V = [](float x, float y, float z) { return MakeVector(x, y, z); };
    q.push_back({V(L, -L, -L), V(L, L, -L), V(L, L, L), V(L, -L, L), kRoomPX});
    q.push_back({V(-L, -L, -L), V(-L, L, -L), V(-L, L, L), V(-L, -L, L), kRoomNX});
    q.push_back({V(-L, L, -L), V(L, L, -L), V(L, L, L), V(-L, L, L), kRoomPY});
    q.push_back({V(-L, -L, -L), V(L, -L, -L), V(L, -L, L), V(-L, -L, L), kRoomNY});
    q.push_back({V(-L, -L, L), V(L, -L, L), V(L, 0, L), V(-L, 0, L), kRoomPZUp});
    q.push_back({V(-L, 0, L), V(L, 0, L), V(L, L, L), V(-L, L, L), kRoomPZDown});
    q.push_back({V(0, -L, -L), V(L, -L, -L), V(L, L, -L), V(0, L, -L), kRoomNZPlusX});
    q.push_back({V(-L, -L, -L), V(0, -L, -L), V(0, L, -L), V(-L, L, -L), kRoomNZMinusX});
    vbEnv.Release();
    vbEnv.flags = 0x200087;
    vbEnv.SetAPI(&Render);
    const int tris = (int)q.size() * 4;
    vbEnv.Init(tris * 3, tris * 3);
    vbEnv.LockVertices();
    int v = 0, t = 0;
    for (const Quad &e : q) {
        const CVector p[4] = {e.a, e.b, e.c, e.d};
        const int order[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
        for (const auto &o : order) {
            for (int k = 0; k < 3; k++) {
                const CVector w = p[o[k]];
                vbEnv.SetVertex(v + k, -w.x, -w.y, w.z);
                vbEnv.SetColor(v + k, e.col.r / 255.0f, e.col.g / 255.0f, e.col.b / 255.0f, 1);
                vbEnv.SetTexCoo(v + k, 0.5f, 0.5f);
            }
            vbEnv.SetIndices(t++, v, v + 1, v + 2);
            v += 3;
        }
    }
    vbEnv.UnlockVertices();
    vbEnv.LockIndices();
    vbEnv.UnlockIndices();
}

// Counts its calls: the function the probes run instead of the scene; and
// "probes", the probe and reflection built-ins called as a script does.
struct ProbeScript {
    Program *program = new Program();
    bool loaded = false;
    ProbeScript() {
        const char *text =
            "{\n"
            "int nb_face;\n"
            "int nb_before;\n"
            "int nb_after;\n"
            "int k[12];\n"
            "vector p;\n"
            "vector n;\n"
            "void face()\n{\n  nb_face = nb_face + 1;\n}\n"
            "void before()\n{\n  nb_before = nb_before + 1;\n}\n"
            "void after()\n{\n  nb_after = nb_after + 1;\n}\n"
            "void probes()\n{\n"
            "  p.x = 0.0;\n  p.y = 0.0;\n  p.z = 0.0;\n  n.x = 0.0;\n  n.y = 0.0;\n  n.z = 1.0;\n"
            "  k[0] = modifyTextureWithProbe(3, p);\n"
            "  k[10] = nb_face;\n"
            "  k[1] = modifyTextureWithProbeOwner(3, p, \"face\");\n"
            "  k[2] = modifyTextureWithReflection(3, p, n);\n"
            "  k[3] = modifyTextureWithReflectionOwner(3, p, n, \"face\");\n"
            "  k[4] = realtimeSecondaryProbe(50040, 50043, p);\n"
            "  k[5] = realtimeSecondaryProbeOwner(50040, 50043, p, \"face\");\n"
            "  k[11] = nb_face;\n"
            "  k[6] = createTextureWithProbe(p);\n"
            "  k[7] = createTextureWithProbeOwner(p, \"face\");\n"
            "  k[8] = createTextureWithReflection(p, n);\n"
            "  k[9] = createTextureWithReflectionOwner(p, n, \"nobody\");\n"
            "}\n"
            "void OPEN()\n{\n  setPreRenderFunction(\"before\");\n  setPostRenderFunction(\"after\");\n}\n"
            "void LOOP()\n{\n}\n"
            "void CLOSE()\n{\n}\n"
            "}\n";
        loaded = ScriptLoadText(program, text, Translate, Class);
        if (loaded) program->open->intExecute(nullptr, nullptr);
    }
    ~ProbeScript() {
        function_before_draw = function_after_draw = nullptr;
        program->Release();
        delete program;
    }
    Fonction *Function(const char *name) {
        for (Fonction *f = program->first; f; f = f->next)
            if (f->name && strcmp(f->name, name) == 0) return f;
        return nullptr;
    }
    int &Global(const char *name) {
        for (int i = 0; i < program->nglobals; i++)
            if (program->globals[i].name && strcmp(program->globals[i].name, name) == 0)
                return program->globals[i].int_value;
        static int none = 0;
        return none;
    }
};

enum { kProbeW = 64, kProbeH = 64, kProbeFace = 32, kProbeWhite = 5 };

struct ProbeGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        // A window of its own size whatever an earlier suite left open: the
        // pixels read back are those of a kProbeW x kProbeH window.
        ready = PlayerTestWindow(kProbeW, kProbeH) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        TheClass3DAPI = &Render;
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        for (int n : {(int)kProbeWhite, 1022, 1023, 1100, 1101}) Render.CreateTexture(n, 16, 16, (char *)px.data(), 16, 16, 1);
        ready = Render.setupRenderTexture(5, kProbeFace, kProbeFace) && Render.setupRenderTexture(2, 64, 32);
        ProbeBuildRoom();
    }
    static void TearDownTestSuite() {
        vbEnv.Release();
        for (CVertexBuffer *&vb : vb_rt_probe) {
            FreeVB(vb);
            vb = nullptr;
        }
        FreeVB(vb_shader_rt_probe);
        vb_shader_rt_probe = nullptr;
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        // The window's size, as a frame sets it again after a probe.
        Render.windowWidth = WX;
        Render.windowHeight = WY;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(id);
        Render.LoadReflectionMatrix(id);
        MVIEW = id;
        Render.focal = 32.0f;
        Render.SetProjection();
        Render.nLights = 0;
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera = MakeVector(0, 0, 0);
        Target = MakeVector(0, 0, 10);
        ROLL = 0;
        Scene.API = &Render;
        ActualScene = &Scene;
        ActualTextureScene = &Scene;
        ANIM = 0;
        tagprobe = false;
        FOG_set = 0;
        // The player's fog settings, whatever an earlier suite's scene or
        // test left.
        FOG_zfar1 = 0.0f, FOG_zfar2 = 50.0f;
        R_FOG = G_FOG = B_FOG = 100;
        BROUILLARD_NB = 20;
        TAG_ANIM_DRAWENV = 1;
        TAG_ANIM_LIGHTS = 1;
        FrameHooks = FramePhaseHooks{};
    }
    void TearDown() override {
        for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) Scene.FreeTextureSlot(n, 1);
        for (int i = 0; i < Scene.nbObjects; i++) {
            if (Scene.objects[i]) Scene.objects[i]->Free();
            delete Scene.objects[i];
            Scene.objects[i] = nullptr;
        }
        Scene.nbObjects = 0;
        Scene.FullRendering = 0;
        function_before_draw = function_after_draw = nullptr;
        FrameHooks = PlayerFrameHooks();
        FOG_set = 0;
        ANIM = 0;
        tagprobe = false;
        // The switches back at their start values: a later player test
        // draws the environment sphere and the halos.
        TAG_ANIM_DRAWENV = 1;
        TAG_ANIM_LIGHTS = 1;
    }
    // A used texture slot of w x h filled with one value.
    static void ProbeSlot(int n, int w, int h, unsigned char fill) {
        TextureSlot &t = Scene.textures[n];
        free(t.pixels);
        t.used = 1;
        t.width = w;
        t.height = h;
        t.pixels = (uint8_t *)malloc((size_t)w * h * 4);
        memset(t.pixels, fill, (size_t)w * h * 4);
        Scene.changed[n][0] = 0;
    }
    static std::vector<unsigned char> Window() {
        std::vector<unsigned char> px((size_t)kProbeW * kProbeH * 4);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kProbeW, kProbeH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;  // rows from the bottom
    }
};
bool ProbeGL::ready = false;

// The one-shot render on the same window and room.
struct RenderSceneGL : ProbeGL {};

TEST_F(ProbeGL, ProbeEffectTranslatesValidatesAndLinks) {
    InitRealtimeProbe();
    ASSERT_NE(vb_shader_rt_probe, nullptr);
    CVertexBuffer *e = vb_shader_rt_probe;
    EXPECT_TRUE(e->HasGLSLEffect());
    ASSERT_NE(e->vertexTexts[0], nullptr);
    ASSERT_NE(e->fragmentTexts[0], nullptr);
    EXPECT_EQ(ValidateGLSL(e->vertexTexts[0], "vert"), "");
    EXPECT_EQ(ValidateGLSL(e->fragmentTexts[0], "frag"), "");
    EXPECT_EQ(CompileAndLinkGLSL(e->vertexTexts[0], e->fragmentTexts[0]), "");
    for (int f = 0; f < 6; f++) {
        ASSERT_NE(vb_rt_probe[f], nullptr);
        EXPECT_GT(vb_rt_probe[f]->nIndices, 0);
    }
    InitRealtimeProbe();  // built once
    EXPECT_EQ(vb_shader_rt_probe, e);
}

TEST_F(RenderSceneGL, HooksFogLayersAndWhatTagprobeTurnsOn) {
    ProbeScript script;
    ASSERT_TRUE(script.loaded);
    CObject3D *o = new CObject3D;
    o->Cube(1, 1, 1);
    o->Coo = MakeVector(0, 0, 5);
    Scene.objects[0] = o;
    Scene.WorldVisible[0] = 1;
    Scene.nbObjects = 1;
    Scene.FullRendering = 1;
    ANIM = 1;
    // The glow image: no before-draw hook and no fog layers, the after-draw hook.
    FOG_set = 1;
    FOG_nt = kProbeWhite;
    BROUILLARD_NB = 1;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    script.Global("nb_before") = script.Global("nb_after") = 0;
    RenderScene(false);
    EXPECT_EQ(script.Global("nb_before"), 0);
    EXPECT_EQ(script.Global("nb_after"), 1);
    TAG_ANIM_DRAWENV = 0;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    RenderScene(false);  // the backdrop only: one layer
    const float one = Window()[((kProbeH / 2) * kProbeW + kProbeW / 2) * 4 + 1];
    Render.ClearVideoAndZBuffer(0, 0, 0);
    script.Global("nb_before") = script.Global("nb_after") = 0;
    RenderScene(true);  // backdrop and one layer
    const float two = Window()[((kProbeH / 2) * kProbeW + kProbeW / 2) * 4 + 1];
    EXPECT_EQ(script.Global("nb_before"), 1);
    EXPECT_EQ(script.Global("nb_after"), 1);
    EXPECT_NEAR(one, 255 * 0.15f, 4);
    EXPECT_NEAR(two, 255 * (1 - 0.85f * 0.85f), 4);
    // Fog and sphere follow the animation or tagprobe; far distances reset
    // outside the animation, and every object is shown.
    ANIM = 0;
    TAG_ANIM_DRAWENV = 1;
    Scene.ZFar = 50;
    o->Visible = 0;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    RenderScene(true);
    EXPECT_EQ(Window()[((kProbeH / 2) * kProbeW + kProbeW / 2) * 4 + 1], 0);
    EXPECT_FLOAT_EQ(Scene.ZFar, 10000.0f);
    EXPECT_EQ(o->Visible, 1);
    tagprobe = true;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    RenderScene(true);
    std::vector<unsigned char> px = Window();
    // The sphere (the room: +z ahead, its upper half above the middle) under the fog.
    const unsigned char *up = &px[((kProbeH * 3 / 4) * kProbeW + kProbeW / 2) * 4];
    EXPECT_GT(up[0], 150);
    EXPECT_LT(up[1], 100);
    EXPECT_GT(up[2], 150);
    tagprobe = false;
    FOG_set = 0;
    BROUILLARD_NB = 20;
}

TEST_F(RenderSceneGL, HalosOnlyAheadOfTheEyeAndWithTagprobe) {
    // ANIM 1 with the halo switch off draws none, unless tagprobe.
    TAG_ANIM_DRAWENV = 0;
    ANIM = 1;
    TAG_ANIM_LIGHTS = 0;
    Render.nLights = 1;
    auto halo = [&](CVector at) {
        Render.lights[0].position = at;
        Render.ClearVideoAndZBuffer(0, 0, 0);
        RenderScene(true);
        Render.Flush();
        std::vector<unsigned char> w = Window();
        int lit = 0;
        for (size_t p = 0; p < w.size(); p += 4) lit += w[p] > 100;
        return lit;
    };
    EXPECT_EQ(halo(MakeVector(0, 0, 5)), 0);
    tagprobe = true;
    EXPECT_GT(halo(MakeVector(0, 0, 5)), 20);
    EXPECT_EQ(halo(MakeVector(0, 0, 0)), 0);   // in the eye plane
    EXPECT_EQ(halo(MakeVector(0, 0, -5)), 0);  // behind the eye
    EXPECT_EQ(halo(MakeVector(0.5f, 0, -1)), 0);
    tagprobe = false;
    ANIM = 0;  // the editor always shows them
    EXPECT_GT(halo(MakeVector(0, 0, 5)), 20);
    Render.nLights = 0;
}

TEST_F(ProbeGL, ProbeOfTheRoomLaysEveryWallWhereTheMapLooks) {
    ProbeSlot(3, kProbeFace, kProbeFace, 7);
    ProbeSlot(4, 16, 40, 9);  // taller than wide
    tagprobe = false;
    Render.focal = 123.456f;
    ROLL = 7.25f;
    EXPECT_EQ(CreateNewTextureProbe(3, MakeVector(0, 0, 0), nullptr), 3);
    EXPECT_FLOAT_EQ(Render.focal, 123.456f);
    EXPECT_EQ(Render.focal, 123.456f);
    EXPECT_EQ(ROLL, 7.25f);
    // The size fields keep the work surface's until the next frame.
    const int k = PROBE_SURFACE_TARGET - RENDER_TARGET_SURFACE0;
    EXPECT_EQ(Render.windowWidth, Render.surfaceWidth[k]);
    EXPECT_EQ(Render.windowHeight, Render.surfaceHeight[k]);
    EXPECT_EQ(Render.states.getState("J"), RENDER_TARGET_WINDOW);
    EXPECT_FALSE(tagprobe);
    EXPECT_EQ(probic.data, nullptr);
    EXPECT_EQ(Scene.changed[3][0], 1);
    // The map as written: the half turn of the map, whose pixel (i, j) looks
    // along latitude pi/2 - i pi / n and longitude j 2 pi / (n - 1) with the
    // cube tiles taken as the probe lays them out.
    const int n = kProbeFace;
    const float pi = 3.1415927f;
    int checked = 0, wrong = 0;
    const unsigned char *px = Scene.textures[3].pixels;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            const int i = n - 1 - r, j = n - 1 - c;
            const float t = pi / 2 - i * pi / n, f = j * 2 * pi / (n - 1);
            const float X = cosf(f) * cosf(t), Y = sinf(t), Z = sinf(f) * cosf(t);
            ProbeRGB want;
            if (!ProbeRoomColour(MakeVector(-Y, -Z, X), &want, 0.25f)) continue;
            checked++;
            const ProbeRGB got = ProbePixel(px, n, c, r);
            const bool same = abs(got.r - want.r) < 8 && abs(got.g - want.g) < 8 && abs(got.b - want.b) < 8;
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "row " << r << " column " << c << ": " << (int)got.r << " " << (int)got.g << " "
                              << (int)got.b << " for " << (int)want.r << " " << (int)want.g << " " << (int)want.b;
        }
    EXPECT_GT(checked, n * n / 3);
    EXPECT_EQ(wrong, 0);
    // The taller slot: its first 16 rows from the map, the rest untouched.
    EXPECT_EQ(CreateNewTextureProbe(4, MakeVector(0, 0, 0), nullptr), 4);
    const unsigned char *tall = Scene.textures[4].pixels;
    EXPECT_EQ(tall[(16 * 16 - 1) * 4 + 3], 255);
    for (size_t b = 16 * 16 * 4; b < 16 * 40 * 4; b++) ASSERT_EQ(tall[b], 9) << b;
    // A slot out of range or empty: -1 and nothing changes.
    EXPECT_EQ(CreateNewTextureProbe(WOX_TEXTURE_SLOTS, MakeVector(0, 0, 0), nullptr), -1);
    EXPECT_EQ(CreateNewTextureProbe(100, MakeVector(0, 0, 0), nullptr), -1);
    EXPECT_FALSE(Scene.textures[100].used);
}

TEST_F(ProbeGL, CreateFormFillsANew2048Slot) {
    ProbeSlot(3, kProbeFace, kProbeFace, 7);
    ASSERT_EQ(CreateNewTextureProbe(3, MakeVector(0, 0, 0), nullptr), 3);
    ASSERT_EQ(CreateNewTextureProbe(-1, MakeVector(0, 0, 0), nullptr), 0);
    ASSERT_TRUE(Scene.textures[0].used);
    EXPECT_EQ(Scene.textures[0].width, 2048);
    EXPECT_EQ(Scene.textures[0].height, 2048);
    EXPECT_EQ(Scene.changed[0][0], 1);
    // Its middle row a quarter of the width from the right looks where the
    // slot of the probe's own size looks: along the -x wall, half turned.
    const int n = kProbeFace;
    const ProbeRGB small = ProbePixel(Scene.textures[3].pixels, n, n - n / 4, n / 2);
    EXPECT_EQ(ProbePixel(Scene.textures[0].pixels, 2048, 2048 - 2048 / 4, 2048 / 2), small);
    EXPECT_EQ(small, kRoomNY);
}

TEST_F(ProbeGL, WorkSurfaceNotSquareGivesFacesOfItsShorterSide) {
    ProbeSlot(3, 16, 16, 7);
    for (const auto &size : {std::pair<int, int>(48, 32), std::pair<int, int>(32, 48)}) {
        ASSERT_TRUE(Render.setupRenderTexture(5, size.first, size.second));
        EXPECT_EQ(CreateNewTextureProbe(3, MakeVector(0, 0, 0), nullptr), 3);
        EXPECT_EQ(size_probic, 32);
        EXPECT_EQ(Scene.textures[3].pixels[3], 255);
        EXPECT_EQ(CreateNewTextureReflection(3, MakeVector(0, 0, 0), MakeVector(1, 0, 0), nullptr, 0), 3);
        Scene.textures[3].pixels[3] = 7;
    }
    ASSERT_TRUE(Render.setupRenderTexture(5, kProbeFace, kProbeFace));
    // Without the work surface nothing is rendered.
    Render.cleanRenderTexture(5);
    EXPECT_EQ(CreateNewTextureProbe(3, MakeVector(0, 0, 0), nullptr), -1);
    EXPECT_EQ(CreateNewTextureReflection(-1, MakeVector(0, 0, 0), MakeVector(1, 0, 0), nullptr, 0), -1);
    EXPECT_EQ(Scene.textures[3].pixels[3], 7);
    ASSERT_TRUE(Render.setupRenderTexture(5, kProbeFace, kProbeFace));
}

TEST_F(ProbeGL, ScriptFunctionDrawsEveryViewInsteadOfTheScene) {
    ProbeScript script;
    ASSERT_TRUE(script.loaded);
    Fonction *face = script.Function("face");
    ASSERT_NE(face, nullptr);
    ProbeSlot(3, 8, 8, 7);
    Scene.ClonesActive = 7;  // RenderScene would clear it
    script.Global("nb_face") = 0;
    EXPECT_EQ(CreateNewTextureProbe(3, MakeVector(1, 2, 3), face), 3);
    EXPECT_EQ(script.Global("nb_face"), 6);
    EXPECT_EQ(CreateNewTextureReflection(3, MakeVector(1, 2, 3), MakeVector(0, 0, 1), face, 0), 3);
    EXPECT_EQ(script.Global("nb_face"), 7);
    EXPECT_EQ(DrawSecondaryProbe(50040, 50043, MakeVector(1, 2, 3), face), 0);
    EXPECT_EQ(script.Global("nb_face"), 13);
    EXPECT_EQ(Scene.ClonesActive, 7);
    // All 224 slots taken: the create forms answer -1 and render nothing.
    for (int k = 0; k < WOX_TEXTURE_SLOTS; k++) Scene.textures[k].used = 1;
    EXPECT_EQ(CreateNewTextureProbe(-1, MakeVector(0, 0, 0), face), -1);
    EXPECT_EQ(CreateNewTextureReflection(-1, MakeVector(0, 0, 0), MakeVector(1, 0, 0), face, 0), -1);
    EXPECT_EQ(script.Global("nb_face"), 13);
    for (int k = 0; k < WOX_TEXTURE_SLOTS; k++)
        if (!Scene.textures[k].pixels) Scene.textures[k].used = 0;
    // Targets that are not secondary surfaces: 0, and nothing is drawn.
    EXPECT_EQ(DrawSecondaryProbe(50062, 50043, MakeVector(0, 0, 0), face), 0);
    EXPECT_EQ(DrawSecondaryProbe(50040, 13, MakeVector(0, 0, 0), face), 0);
    EXPECT_EQ(script.Global("nb_face"), 13);
    Scene.ClonesActive = 1;
}

// The probe and reflection built-ins as a script calls them: the modify
// forms render into the slot they name and answer 0, the owner forms run
// the named function for every view (an unknown name runs none), the create
// forms take free slots and answer their numbers.
TEST_F(ProbeGL, ProbeAndReflectionBuiltInsFromAScript) {
    ProbeScript script;
    ASSERT_TRUE(script.loaded);
    Fonction *probes = script.Function("probes");
    ASSERT_NE(probes, nullptr);
    ProbeSlot(3, 8, 8, 7);
    script.Global("nb_face") = 0;
    probes->intExecute(nullptr, nullptr);
    int k[12];
    for (int i = 0; i < 12; i++) k[i] = -99;
    for (int g = 0; g < script.program->nglobals; g++) {
        const Variable &v = script.program->globals[g];
        if (v.name && strcmp(v.name, "k") == 0 && v.int_storage)
            for (int i = 0; i < 12; i++) k[i] = v.int_storage[i];
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(k[i], 0) << "k[" << i << "]";
    EXPECT_EQ(k[10], 0) << "the plain form runs no function";
    EXPECT_EQ(k[11], 6 + 1 + 6) << "six views, one mirror, six views";
    EXPECT_EQ(Scene.changed[3][0], 1) << "slot 3 rendered into";
    EXPECT_EQ(Scene.textures[3].width, 8) << "a modified slot keeps its size";
    // The four create forms: four distinct free slots, 3 not among them.
    std::vector<int> made = {k[6], k[7], k[8], k[9]};
    for (int n : made) {
        ASSERT_GE(n, 0);
        ASSERT_LT(n, WOX_TEXTURE_SLOTS);
        EXPECT_NE(n, 3);
        EXPECT_TRUE(Scene.textures[n].used) << n;
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
    EXPECT_EQ(script.Global("nb_face"), 13 + 6) << "the owner create form ran it for its six views";
    EXPECT_EQ(Scene.textures[k[8]].width, kProbeFace) << "a reflection is a face of the work surface";
}

TEST_F(ProbeGL, ReflectionTextureIntoASlotAndANewOne) {
    ProbeSlot(6, 16, 8, 0);
    tagprobe = false;
    EXPECT_EQ(CreateNewTextureReflection(6, MakeVector(0, 0, 0), MakeVector(3, 0, 0), nullptr, 0), 6);
    const unsigned char *px = Scene.textures[6].pixels;
    for (int p = 0; p < 16 * 8; p++) {
        ASSERT_EQ((ProbeRGB{px[4 * p], px[4 * p + 1], px[4 * p + 2]}), kRoomPX) << p;
        ASSERT_EQ(px[4 * p + 3], 255);
    }
    EXPECT_EQ(Scene.changed[6][0], 1);
    const int n = CreateNewTextureReflection(-1, MakeVector(0, 0, 0), MakeVector(0, 0, 1), nullptr, 0);
    ASSERT_EQ(n, 0);
    ASSERT_TRUE(Scene.textures[0].used);
    EXPECT_EQ(Scene.textures[0].width, kProbeFace);
    EXPECT_EQ(Scene.textures[0].height, kProbeFace);
    // Rows from the top: the upper half of the +z wall first.
    const unsigned char *t = Scene.textures[0].pixels;
    EXPECT_EQ(ProbePixel(t, kProbeFace, kProbeFace / 2, 2), kRoomPZUp);
    EXPECT_EQ(ProbePixel(t, kProbeFace, kProbeFace / 2, kProbeFace - 3), kRoomPZDown);
}

// A loaded scene frees its slots' pixels once uploaded: the modify forms
// give such a slot a buffer of its size and render into it. Only a slot
// that holds no image, or no slot, is refused before anything is drawn.
TEST_F(ProbeGL, ModifyFormsRenderIntoASlotWhosePixelsTheLoadFreed) {
    struct Row {
        const char *what;
        int nt;
        bool used, reflection;
        int result;
    };
    const Row rows[] = {
        {"reflection into a loaded slot", 6, true, true, 6},
        {"probe into a loaded slot", 6, true, false, 6},
        {"reflection into an unused slot", 6, false, true, -1},
        {"probe past the slots", WOX_TEXTURE_SLOTS, false, false, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ProbeSlot(6, 16, 8, 0);
        TextureSlot &t = Scene.textures[6];
        free(t.pixels);
        t.pixels = nullptr;  // as the load leaves it
        t.used = r.used;
        tagprobe = false;
        const int got = r.reflection
                            ? CreateNewTextureReflection(r.nt, MakeVector(0, 0, 0), MakeVector(3, 0, 0), nullptr, 0)
                            : CreateNewTextureProbe(r.nt, MakeVector(0, 0, 0), nullptr, 0);
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(Scene.changed[6][0], r.result >= 0 ? 1 : 0);
        EXPECT_EQ(t.width, 16);
        EXPECT_EQ(t.height, 8);
        if (r.result < 0) {
            EXPECT_EQ(t.pixels, nullptr);
            continue;
        }
        ASSERT_NE(t.pixels, nullptr);
        if (r.reflection)
            for (int p = 0; p < 16 * 8; p++)
                ASSERT_EQ((ProbeRGB{t.pixels[4 * p], t.pixels[4 * p + 1], t.pixels[4 * p + 2]}), kRoomPX) << p;
        else
            for (int p = 0; p < 16 * 8; p++) ASSERT_EQ(t.pixels[4 * p + 3], 255) << "the map fills every pixel";
    }
    free(Scene.textures[6].pixels);
    Scene.textures[6].pixels = nullptr;
    Scene.textures[6].used = 0;
}

TEST_F(ProbeGL, PanoramaOfTheRoomAroundItsCentre) {
    // The faces are drawn as the animation state asks: the room (the
    // environment sphere) shows while the animation runs.
    ANIM = 1;
    Render.focal = 77.125f;
    ROLL = 3.5f;
    const CVector camera = MakeVector(4, 5, 6);
    Camera = camera;
    EXPECT_EQ(DrawSecondaryProbe(50040, 50043, MakeVector(0, 0, 0), nullptr), 0);
    EXPECT_EQ(Render.states.getState("J"), RENDER_TARGET_WINDOW);
    EXPECT_EQ(Render.focal, 77.125f);
    EXPECT_EQ(ROLL, 3.5f);
    // The size fields keep the face surface's until the next frame.
    EXPECT_EQ(Render.windowWidth, Render.surfaceWidth[50043 - RENDER_TARGET_SURFACE0]);
    EXPECT_EQ(Render.windowHeight, Render.surfaceHeight[50043 - RENDER_TARGET_SURFACE0]);
    EXPECT_EQ(Camera.x, camera.x);
    EXPECT_EQ(Camera.z, camera.z);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    Render.GetDataSecondary(50040, &px, &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    // Rows from the top of the read-back: the panorama's top is +y.
    int checked = 0, wrong = 0;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const float x = (c + 0.5f) / w, y = 1.0f - (r + 0.5f) / h;
            ProbeRGB want;
            if (!ProbeRoomColour(ProbePanoramaDirection(x, y), &want, 0.3f)) continue;
            checked++;
            const ProbeRGB got = ProbePixel(px, w, c, r);
            const bool same = abs(got.r - want.r) < 8 && abs(got.g - want.g) < 8 && abs(got.b - want.b) < 8;
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "row " << r << " column " << c << ": " << (int)got.r << " " << (int)got.g << " "
                              << (int)got.b << " for " << (int)want.r << " " << (int)want.g << " " << (int)want.b;
        }
    EXPECT_GT(checked, w * h / 3);
    EXPECT_EQ(wrong, 0);
    // The middle row: -z at the centre, +x at the right quarter, -x at the
    // left quarter and +z at both ends.
    const int mid = h / 2 - 1;
    EXPECT_EQ(ProbePixel(px, w, w / 2 + 4, mid), kRoomNZPlusX);
    EXPECT_EQ(ProbePixel(px, w, w / 2 - 5, mid), kRoomNZMinusX);
    EXPECT_EQ(ProbePixel(px, w, 3 * w / 4, mid), kRoomPX);
    EXPECT_EQ(ProbePixel(px, w, w / 4, mid), kRoomNX);
    EXPECT_EQ(ProbePixel(px, w, 0, mid + 4 > h - 1 ? h - 1 : mid + 4).r, 255);
    EXPECT_EQ(ProbePixel(px, w, w - 1, mid).r, 255);
    free(px);
}

}  // namespace
