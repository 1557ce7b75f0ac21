// The CPU rasteriser: surfaces, spans and the three triangle operations.
#include "render/software_renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

CSoftwareRenderer SoftRender;

CSoftwareRenderer::CSoftwareRenderer() {
    for (int i = 0; i < SOFTRENDER_SURFACES; i++) {
        Surfaces[i] = nullptr;
        SurfacePixels[i] = 0;
    }
    CurrentSurface = nullptr;
    Width = Height = 0;
    DepthMode = 0;
    Near = 0.001f;
    Far = 10000.0f;
    AlphaMap = nullptr;
    AlphaWidth = AlphaHeight = 0;
}

CSoftwareRenderer::~CSoftwareRenderer() { Free(); }

void CSoftwareRenderer::SetScreen(int width, int height) {
    Width = width;
    Height = height;
}

int CSoftwareRenderer::AddSurface() {
    for (int i = 0; i < SOFTRENDER_SURFACES; i++) {
        if (Surfaces[i]) continue;
        const int64_t n = (Width > 0 && Height > 0) ? (int64_t)Width * Height : 0;
        // At least one pixel, so that a surface of no size is still a slot.
        Pixel *p = (Pixel *)malloc((size_t)(n > 0 ? n : 1) * sizeof(Pixel));
        if (!p) return -1;
        Surfaces[i] = p;
        SurfacePixels[i] = n;
        return i;
    }
    return -1;
}

void CSoftwareRenderer::SetRenderTarget(int slot) {
    if (slot < 0 || slot >= SOFTRENDER_SURFACES) {
        CurrentSurface = nullptr;
        CurrentPixels = 0;
        return;
    }
    CurrentSurface = Surfaces[slot];
    CurrentPixels = Surfaces[slot] ? SurfacePixels[slot] : 0;
}

void CSoftwareRenderer::SetParams(int type, int value) {
    if (type == RS_DEPTH) DepthMode = value;
}

CSoftwareRenderer::Pixel *CSoftwareRenderer::Target() const {
    if (!CurrentSurface || Width <= 0 || Height <= 0) return nullptr;
    // A surface made before a SetScreen to a larger size is left alone
    // rather than written past its end.
    if ((int64_t)Width * Height > CurrentPixels) return nullptr;
    return CurrentSurface;
}

bool CSoftwareRenderer::Passes(float depth, float stored) const {
    if (!(depth > 0.0f)) return false;
    switch (DepthMode) {
    case SOFT_DEPTH_LESS: return depth < stored;
    case SOFT_DEPTH_GREATER: return depth > stored;
    case SOFT_DEPTH_ALWAYS: return true;
    default: return false;
    }
}

void CSoftwareRenderer::Clear(int value, float depth) {
    Pixel *s = Target();
    if (!s) return;
    const int64_t n = (int64_t)Width * Height;
    for (int64_t i = 0; i < n; i++) {
        s[i].value = (uint32_t)value;
        s[i].depth = depth;
    }
}

int CSoftwareRenderer::GetValue(int x, int y) {
    Pixel *s = Target();
    if (!s || x < 0 || y < 0 || x >= Width || y >= Height) return 0;
    return (int)s[(int64_t)y * Width + x].value;
}

float CSoftwareRenderer::GetZ(int x, int y) {
    Pixel *s = Target();
    if (!s || x < 0 || y < 0 || x >= Width || y >= Height) return 0.0f;
    return s[(int64_t)y * Width + x].depth;
}

void CSoftwareRenderer::SetValue(int x, int y, int value) {
    Pixel *s = Target();
    if (!s || x < 0 || y < 0 || x >= Width || y >= Height) return;
    s[(int64_t)y * Width + x].value = (uint32_t)value;
}

void CSoftwareRenderer::Fill(int y, int x0, int x1, int value, float depth) {
    Pixel *s = Target();
    if (!s || y < 0 || y >= Height || x1 <= 0 || x0 >= Width || !(depth > 0.0f)) return;
    const int xs = x0 > 0 ? x0 : 0, xe = x1 < Width ? x1 : Width;
    Pixel *p = s + (int64_t)y * Width;
    for (int x = xs; x < xe; x++)
        if (Passes(depth, p[x].depth)) {
            p[x].value = (uint32_t)value;
            p[x].depth = depth;
        }
}

namespace {

// Channel c (0 red, 1 green, 2 blue) of a value read as 0x00RRGGBB.
inline float Channel(uint32_t v, int c) { return (float)((v >> (16 - 8 * c)) & 255u) / 255.0f; }

// Texel index along one side of the alpha map: trunc(size x t) wrapped into
// 0 .. size - 1. A coordinate that is not a finite number reads texel 0.
inline int WrapTexel(float t, int size) {
    const double v = std::trunc((double)size * (double)t);
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(v, (double)size);
    if (m < 0.0) m += size;
    int k = (int)m;
    return k >= size ? size - 1 : k;
}

}  // namespace

void CSoftwareRenderer::Fill(int y, int x0, int x1, int value0, int value1, float z0, float z1, float w0, float w1,
                             CVector2 t0, CVector2 t1, CVector2, CVector2, CVector2, CVector2, int flags) {
    Pixel *s = Target();
    if (!s || y < 0 || y >= Height || x1 <= 0 || x0 >= Width) return;
    const int xs = x0 > 0 ? x0 : 0, xe = x1 < Width ? x1 : Width;
    const int n = xe - xs;
    if (n <= 0) return;
    const bool perspective = (flags & 16) != 0, textured = (flags & 1) != 0, coloured = (flags & 8) != 0,
               blended = (flags & 32) != 0;
    const bool texel = textured && AlphaMap && AlphaWidth > 0 && AlphaHeight > 0;
    const float inv = 1.0f / (float)n;
    // Weighted depth and weight, stepped by addition.
    float zw = z0 * w0, w = w0;
    const float dzw = (z1 * w1 - z0 * w0) * inv, dw = (w1 - w0) * inv;
    // The texture coordinate is advanced one step before its first use and
    // not divided by the weight.
    CVector2 t = MakeVector2(t0.x * w0, t0.y * w0);
    const CVector2 dt = MakeVector2((t1.x * w1 - t0.x * w0) * inv, (t1.y * w1 - t0.y * w0) * inv);
    // Colours of both ends (flag 8), weighted like the depth.
    float c0[3], cw[3], dc[3];
    for (int c = 0; c < 3; c++) {
        c0[c] = Channel((uint32_t)value0, c);
        cw[c] = c0[c] * w0;
        dc[c] = (Channel((uint32_t)value1, c) * w1 - c0[c] * w0) * inv;
    }
    Pixel *p = s + (int64_t)y * Width;
    for (int i = 0; i < n; i++) {
        Pixel &px = p[xs + i];
        t.x += dt.x;
        t.y += dt.y;
        const float depth = perspective ? zw / w : z0;
        if (Passes(depth, px.depth)) {
            if (!blended) {
                px.value = (uint32_t)value0;
                px.depth = depth;
            } else {
                float S[3] = {1.0f, 1.0f, 1.0f};
                float alpha = 1.0f;
                if (texel) {
                    const int col = WrapTexel(t.x, AlphaWidth), row = WrapTexel(t.y, AlphaHeight);
                    alpha = (float)AlphaMap[(int64_t)row * AlphaWidth + col] / 255.0f;
                } else if (coloured) {
                    // No alpha texel: the span's colour, opaque.
                    for (int c = 0; c < 3; c++) S[c] = perspective ? cw[c] / w : c0[c];
                }
                if (alpha > 0.001f) {
                    uint32_t out = 0;
                    for (int c = 0; c < 3; c++) {
                        float C = Channel(px.value, c) * (1.0f - alpha) + S[c] * alpha;
                        int b = (int)(C * 255.0f);
                        b = b < 0 ? 0 : (b > 255 ? 255 : b);
                        out |= (uint32_t)b << (16 - 8 * c);
                    }
                    px.value = out;
                    px.depth = depth;
                }
            }
        }
        zw += dzw;
        w += dw;
        for (int c = 0; c < 3; c++) cw[c] += dc[c];
    }
}

// Corners carry up to five numbers: x, y, then the attributes (depth, texture
// u, v). An edge steps x and the attributes once per row.
template <class Row>
void CSoftwareRenderer::Triangle(const float *in[3], int attributes, Row row) {
    if (!CurrentSurface) return;
    const int na = 1 + attributes;  // x and the attributes
    // The top corner first, the other two in cyclic order.
    int first = 0;
    if (in[2][1] < in[0][1] && in[2][1] < in[1][1]) first = 2;
    else if (in[0][1] > in[1][1]) first = 1;
    float P[3][5];
    for (int k = 0; k < 3; k++) {
        const float *src = in[(first + k) % 3];
        P[k][0] = std::trunc(src[0]);
        P[k][1] = std::trunc(src[1]);
        for (int a = 0; a < attributes; a++) P[k][2 + a] = src[2 + a];
    }
    // Corners that are not numbers (or far outside any surface) draw
    // nothing rather than turning into undefined row numbers.
    for (int k = 0; k < 3; k++)
        if (!(std::fabs(P[k][0]) < 1e9f && std::fabs(P[k][1]) < 1e9f)) return;
    const float d1x = P[1][0] - P[0][0], d1y = P[1][1] - P[0][1];
    const float d2x = P[2][0] - P[0][0], d2y = P[2][1] - P[0][1];
    if (d1x * d2y - d1y * d2x < 0.0f) return;

    struct Edge {
        float v[5];  // x, then the attributes (index 0 .. na - 1)
        float d[5];
    };
    // The attributes of corner a, and their change per row toward corner b.
    auto makeEdge = [&](int a, int b, bool divide) {
        Edge e;
        const float h = P[b][1] - P[a][1];
        for (int k = 0; k < na; k++) {
            const int src = k == 0 ? 0 : k + 1;
            e.v[k] = P[a][src];
            e.d[k] = P[b][src] - P[a][src];
            if (divide) e.d[k] /= h;
        }
        return e;
    };
    auto advance = [&](Edge &e, float rows) {
        for (int k = 0; k < na; k++) e.v[k] += e.d[k] * rows;
    };
    auto step = [&](Edge &e) {
        for (int k = 0; k < na; k++) e.v[k] += e.d[k];
    };

    // Split at the middle corner: the long edge runs from the top to the
    // bottom corner, the two short edges through the middle one.
    const bool middleIs2 = P[1][1] > P[2][1];
    const int mid = middleIs2 ? 2 : 1, bot = middleIs2 ? 1 : 2;
    const float y0 = P[0][1], ym = P[mid][1], yb = P[bot][1];
    if (!(yb - y0 >= 1.0f)) return;  // every corner on one row: nothing
    Edge longE = makeEdge(0, bot, true);
    Edge shortA = makeEdge(0, mid, ym - y0 >= 1.0f);
    Edge shortB = makeEdge(mid, bot, yb - ym >= 1.0f);
    // With P2 in the middle the long edge bounds the spans on the right.
    const bool longRight = middleIs2;
    auto emit = [&](int y, const Edge &shortE) {
        const Edge &L = longRight ? shortE : longE;
        const Edge &R = longRight ? longE : shortE;
        row(y, L.v, R.v);
    };

    // Upper part: rows y0 (drawn) to the middle row (not drawn).
    if (y0 >= (float)Height) return;
    if (ym <= 0.0f) {
        advance(longE, ym - y0);
    } else {
        float start = y0;
        if (start < 0.0f) {
            advance(longE, -start);
            advance(shortA, -start);
            start = 0.0f;
        }
        const int ys = (int)start, ye = (int)(ym < (float)Height ? ym : (float)Height);
        for (int y = ys; y < ye; y++) {
            emit(y, shortA);
            step(longE);
            step(shortA);
        }
    }
    // Lower part: from the middle row to the bottom row (not drawn).
    if (yb <= 0.0f || ym >= (float)Height) return;
    float start = ym;
    if (start < 0.0f) {
        advance(longE, -start);
        advance(shortB, -start);
        start = 0.0f;
    }
    const int ys = (int)start, ye = (int)(yb < (float)Height ? yb : (float)Height);
    for (int y = ys; y < ye; y++) {
        emit(y, shortB);
        step(longE);
        step(shortB);
    }
}

namespace {

// Span ends of a row: trunc(left x) to trunc(right x + 0.5), the right end
// excluded, kept within int range before conversion.
inline int SpanEnd(float x) {
    const float t = std::trunc(x);
    if (!(t > -2e9f)) return -2000000000;
    if (!(t < 2e9f)) return 2000000000;
    return (int)t;
}

}  // namespace

void CSoftwareRenderer::Flat(CVector2 a, CVector2 b, CVector2 c, int value, float depth) {
    const float A[2] = {a.x, a.y}, B[2] = {b.x, b.y}, C[2] = {c.x, c.y};
    const float *in[3] = {A, B, C};
    Triangle(in, 0, [&](int y, const float *L, const float *R) {
        Fill(y, SpanEnd(L[0]), SpanEnd(R[0] + 0.5f), value, depth);
    });
}

void CSoftwareRenderer::PrimitiveFlatZ(CVector a, CVector b, CVector c, int value) {
    const float A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z};
    const float *in[3] = {A, B, C};
    Triangle(in, 1, [&](int y, const float *L, const float *R) {
        Pixel *s = Target();
        const float zL = L[1], zR = R[1];
        if (!s || !(zL > 0.0f) || !(zR > 0.0f) || y < 0 || y >= Height) return;
        const int right = SpanEnd(R[0] + 0.5f), left = SpanEnd(L[0]);
        if (right <= 0 || left >= Width) return;
        const int xs = left > 0 ? left : 0, xe = right < Width ? right : Width;
        const int n = xe - xs;
        if (n <= 0) return;
        const float dL = Weight(zL), dR = Weight(zR);
        float A = dL, B = dL * zL;
        const float dA = (dR - dL) / (float)n, dB = (dR * zR - dL * zL) / (float)n;
        Pixel *p = s + (int64_t)y * Width;
        for (int x = xs; x < xe; x++) {
            const float depth = B / A;
            if (Passes(depth, p[x].depth)) {
                p[x].value = (uint32_t)value;
                p[x].depth = depth;
            }
            A += dA;
            B += dB;
        }
    });
}

void CSoftwareRenderer::PrimitiveFlatMapping(CVector a, CVector b, CVector c, CVector2 ta, CVector2 tb, CVector2 tc,
                                             int value) {
    const float A[5] = {a.x, a.y, a.z, ta.x, ta.y}, B[5] = {b.x, b.y, b.z, tb.x, tb.y},
                C[5] = {c.x, c.y, c.z, tc.x, tc.y};
    const float *in[3] = {A, B, C};
    const CVector2 zero = MakeVector2(0.0f, 0.0f);
    Triangle(in, 3, [&](int y, const float *L, const float *R) {
        Fill(y, SpanEnd(L[0]), SpanEnd(R[0] + 0.5f), value, value, L[1], R[1], Weight(L[1]), Weight(R[1]),
             MakeVector2(L[2], L[3]), MakeVector2(R[2], R[3]), zero, zero, zero, zero, 49);
    });
}

void CSoftwareRenderer::Free() {
    for (int i = 0; i < SOFTRENDER_SURFACES; i++) {
        free(Surfaces[i]);
        Surfaces[i] = nullptr;
        SurfacePixels[i] = 0;
    }
    CurrentSurface = nullptr;
    CurrentPixels = 0;
}
