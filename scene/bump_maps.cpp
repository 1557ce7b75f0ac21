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

#if defined(__x86_64__)
// g++ 12 warns inside its own AVX-512 intrinsics (the "undefined" vector
// several of them start from).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace {

inline int BumpWrap(int v, int n) {
    v %= n;
    return v < 0 ? v + n : v;
}

// Clamped to 0 .. 255 and truncated; NaN gives 0. Written as two selects
// so that loops over it vectorise.
inline uint8_t BumpByte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return (uint8_t)(int)v;
}

// A height map the operations accept: both sides from 1 to the largest side
// of a scene image.
inline bool BumpSizeOk(int w, int h) { return w > 0 && h > 0 && w <= WOX_MAX_IMAGE_SIDE && h <= WOX_MAX_IMAGE_SIDE; }

// Source positions of a wrapped span: out[i] = wrap(first + i, n).
std::vector<int> BumpWrappedSpan(int first, int count, int n) {
    std::vector<int> out((size_t)count);
    int v = BumpWrap(first, n);
    for (int i = 0; i < count; i++) {
        out[(size_t)i] = v;
        if (++v == n) v = 0;
    }
    return out;
}

// One output row of the normal map from three rows of heights as hv
// values: mid holds the row itself with one column before and after, up
// and down the rows above and below at the same columns. The pixels are
// formed as little-endian words R | G << 8 | B << 16 | A << 24. On a
// processor with AVX-512 or AVX2 the map runs BumpNormalRowAvx512 or
// BumpNormalRowAvx2 below instead (the AVX2 one leaves this loop the last
// pixels of a row).
void BumpNormalRow(const float *up, const float *mid, const float *down, const uint8_t *alpha, int n, uint32_t *out) {
    for (int i = 0; i < n; i++) {
        const float c = mid[i + 1];
        const float gxp = mid[i + 2] - c;
        const float gxm = c - mid[i];
        const float gyp = down[i + 1] - c;
        const float gym = c - up[i + 1];
        const float w1 = 1.0f / std::sqrt(gxp * gxp + gym * gym + 0.64f);
        const float w2 = 1.0f / std::sqrt(gxp * gxp + gyp * gyp + 0.64f);
        const float w3 = 1.0f / std::sqrt(gyp * gyp + gxm * gxm + 0.64f);
        const float w4 = 1.0f / std::sqrt(gym * gym + gxm * gxm + 0.64f);
        const float nx = (w1 + w2) * gxp + (w3 + w4) * gxm;
        const float ny = (w2 + w3) * gyp + (w1 + w4) * gym;
        const float s = w1 + w2 + w3 + w4;
        const float nz = 0.8f * s;
        const float k = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
        out[i] = (uint32_t)BumpByte(127.0f * k * nx + 128.0f) | (uint32_t)BumpByte(127.0f * k * ny + 128.0f) << 8 |
                 (uint32_t)BumpByte(101.6f * k * s + 128.0f) << 16 | (uint32_t)alpha[i] << 24;
    }
}

// The row loop written for AVX2, sixteen pixels a step, operation for
// operation the plain loop's (the scene library is built without
// contraction into fused multiply-adds), so every byte is the plain loop's;
// it writes the pixels straight into the map. Each pixel needs five square
// roots and five divisions rounded apart (an estimate refined and checked
// would have to bound the error of sums that cancel, and costs more than
// the divider here); the divider is kept busy by taking every step for two
// groups of eight at once, and the other work (loads, bytes, the packing of
// the words) fits beside it, where the compiler's vector form of the plain
// loop spends a third more. Chosen at run time with __builtin_cpu_supports,
// not through an ifunc resolver (which runs before the ThreadSanitizer
// runtime is ready).
#if defined(__x86_64__)
#define BUMP_AVX2_ROW 1
#define BUMP_AVX2 __attribute__((target("avx2")))

// BumpByte of each lane.
BUMP_AVX2 inline __m256i BumpBytes(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

// U groups of eight pixels from column i on, each step taken for all of
// them before the next, so that the divider always has work from another
// group while one waits on its own results.
template <int U>
BUMP_AVX2 inline void BumpNormalGroups(const float *up, const float *mid, const float *down, const uint8_t *alpha,
                                       int i, uint8_t *out) {
    const __m256 c064 = _mm256_set1_ps(0.64f), c08 = _mm256_set1_ps(0.8f), c128 = _mm256_set1_ps(128.0f);
    const __m256 c127 = _mm256_set1_ps(127.0f), c1016 = _mm256_set1_ps(101.6f);
    __m256 gxp[U], gxm[U], gyp[U], gym[U], w1[U], w2[U], w3[U], w4[U], nx[U], ny[U], s[U], k[U];
    for (int u = 0; u < U; u++) {
        const int j = i + 8 * u;
        const __m256 c = _mm256_loadu_ps(mid + j + 1);
        gxp[u] = _mm256_sub_ps(_mm256_loadu_ps(mid + j + 2), c);
        gxm[u] = _mm256_sub_ps(c, _mm256_loadu_ps(mid + j));
        gyp[u] = _mm256_sub_ps(_mm256_loadu_ps(down + j + 1), c);
        gym[u] = _mm256_sub_ps(c, _mm256_loadu_ps(up + j + 1));
        const __m256 sxp = _mm256_mul_ps(gxp[u], gxp[u]), sxm = _mm256_mul_ps(gxm[u], gxm[u]);
        const __m256 syp = _mm256_mul_ps(gyp[u], gyp[u]), sym = _mm256_mul_ps(gym[u], gym[u]);
        w1[u] = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(sxp, sym), c064));
        w2[u] = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(sxp, syp), c064));
        w3[u] = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(syp, sxm), c064));
        w4[u] = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(sym, sxm), c064));
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int u = 0; u < U; u++) {
        w1[u] = _mm256_div_ps(one, w1[u]);
        w2[u] = _mm256_div_ps(one, w2[u]);
        w3[u] = _mm256_div_ps(one, w3[u]);
        w4[u] = _mm256_div_ps(one, w4[u]);
    }
    for (int u = 0; u < U; u++) {
        nx[u] = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(w1[u], w2[u]), gxp[u]),
                              _mm256_mul_ps(_mm256_add_ps(w3[u], w4[u]), gxm[u]));
        ny[u] = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(w2[u], w3[u]), gyp[u]),
                              _mm256_mul_ps(_mm256_add_ps(w1[u], w4[u]), gym[u]));
        s[u] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(w1[u], w2[u]), w3[u]), w4[u]);
        const __m256 nz = _mm256_mul_ps(c08, s[u]);
        k[u] = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx[u], nx[u]), _mm256_mul_ps(ny[u], ny[u])), _mm256_mul_ps(nz, nz)));
    }
    for (int u = 0; u < U; u++) {
        const int j = i + 8 * u;
        const __m256 kk = _mm256_div_ps(one, k[u]);
        const __m256 kr = _mm256_mul_ps(c127, kk);
        const __m256i r = BumpBytes(_mm256_add_ps(_mm256_mul_ps(kr, nx[u]), c128));
        const __m256i g = BumpBytes(_mm256_add_ps(_mm256_mul_ps(kr, ny[u]), c128));
        const __m256i b = BumpBytes(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(c1016, kk), s[u]), c128));
        const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(alpha + j)));
        const __m256i word = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(a, 24)));
        _mm256_storeu_si256((__m256i *)(out + 4 * j), word);
    }
}

// hv values of n height bytes.
BUMP_AVX2 void BumpHeightsAvx2(const float hv[256], const uint8_t *bytes, size_t n, float *dst) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i,
                         _mm256_i32gather_ps(hv, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(bytes + i))), 4));
    for (; i < n; i++) dst[i] = hv[bytes[i]];
}

// The row, and meanwhile the hv values of the next row's nextN bytes, looked
// up one by one on the load ports and integer units the divider leaves idle.
BUMP_AVX2 void BumpNormalRowAvx2(const float *up, const float *mid, const float *down, const uint8_t *alpha, int n,
                                 uint8_t *out, const float hv[256], const uint8_t *nextBytes, size_t nextN,
                                 float *next) {
    int i = 0;
    size_t done = 0;
    for (; i + 16 <= n; i += 16) {
        BumpNormalGroups<2>(up, mid, down, alpha, i, out);
        if (done + 16 <= nextN) {
            for (int q = 0; q < 16; q++) next[done + q] = hv[nextBytes[done + q]];
            done += 16;
        }
    }
    for (; i + 8 <= n; i += 8) BumpNormalGroups<1>(up, mid, down, alpha, i, out);
    if (i < n) {
        uint32_t tail[8];
        BumpNormalRow(up + i, mid + i, down + i, alpha + i, n - i, tail);
        memcpy(out + 4 * i, tail, (size_t)4 * (n - i));
    }
    BumpHeightsAvx2(hv, nextBytes + done, nextN - done, next + done);
}

bool BumpHaveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The row loop written for AVX-512, sixteen pixels a vector, step for step
// the plain loop's as the AVX2 one is, so the bytes are the same. The
// divider still takes most of the time, but a 512-bit square root or
// division costs well under two 256-bit ones, and the rest halves. The
// groups of sixteen pixels go through the row as a pipeline (below); the
// last pixels of a row through masked loads and a masked store. The
// next row's hv values are looked up after the row with byte permutes:
// gathers, among these steps or on their own, cost a third of the whole.
// Tried and left: the square roots formed on the multiply-add units from
// the 14-bit estimates, refined and corrected to the same bits (no gain
// that shows: those units are about as busy as the divider); adds moved
// to the multiply-add units as x * 1 + y (no gain either); differences of
// hv values kept between pixels and rows (gxp of a pixel is gxm of the
// next, gyp of a row gym of the next), which cost more in stores and
// loads than the subtractions and squares they save.
#define BUMP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// BumpByte of each lane of a normal's channel. These lie above 0.9999 and
// below 255.0001 (k |nx|, k |ny| and 0.8 k s are at most 1 up to a few
// roundings of 2^-24), where the truncation alone gives BumpByte's clamped
// bytes: the clamps are left out.
BUMP_AVX512 inline __m512i BumpBytes512(__m512 v) { return _mm512_cvttps_epi32(v); }

// The steps of a group of sixteen pixels from column j on (mask m of the
// pixels that are in the row) in three stages, each ending on the divider:
// the differences of hv values and the weights' square roots; the weights,
// the normal and the square root of its squared length; k and the pixels.
// up, mid and down are the hv rows as for BumpNormalRow, heights the row's
// height bytes with the column before.
struct BumpRoots512 {
    __m512 gxp, gxm, gyp, gym, r1, r2, r3, r4;
};
struct BumpNormal512 {
    __m512 nx, ny, s, root;
};

BUMP_AVX512 inline BumpRoots512 BumpRootsOf512(const float *up, const float *mid, const float *down, int j,
                                               __mmask16 m) {
    const __m512 c064 = _mm512_set1_ps(0.64f);
    BumpRoots512 t;
    const __m512 c = _mm512_maskz_loadu_ps(m, mid + j + 1);
    t.gxp = _mm512_sub_ps(_mm512_maskz_loadu_ps(m, mid + j + 2), c);
    t.gxm = _mm512_sub_ps(c, _mm512_maskz_loadu_ps(m, mid + j));
    t.gyp = _mm512_sub_ps(_mm512_maskz_loadu_ps(m, down + j + 1), c);
    t.gym = _mm512_sub_ps(c, _mm512_maskz_loadu_ps(m, up + j + 1));
    const __m512 sxp = _mm512_mul_ps(t.gxp, t.gxp), sxm = _mm512_mul_ps(t.gxm, t.gxm);
    const __m512 syp = _mm512_mul_ps(t.gyp, t.gyp), sym = _mm512_mul_ps(t.gym, t.gym);
    t.r1 = _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(sxp, sym), c064));
    t.r2 = _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(sxp, syp), c064));
    t.r3 = _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(syp, sxm), c064));
    t.r4 = _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(sym, sxm), c064));
    return t;
}

BUMP_AVX512 inline BumpNormal512 BumpNormalOf512(const BumpRoots512 &t) {
    const __m512 one = _mm512_set1_ps(1.0f), c08 = _mm512_set1_ps(0.8f);
    const __m512 w1 = _mm512_div_ps(one, t.r1), w2 = _mm512_div_ps(one, t.r2);
    const __m512 w3 = _mm512_div_ps(one, t.r3), w4 = _mm512_div_ps(one, t.r4);
    BumpNormal512 g;
    g.nx = _mm512_add_ps(_mm512_mul_ps(_mm512_add_ps(w1, w2), t.gxp), _mm512_mul_ps(_mm512_add_ps(w3, w4), t.gxm));
    g.ny = _mm512_add_ps(_mm512_mul_ps(_mm512_add_ps(w2, w3), t.gyp), _mm512_mul_ps(_mm512_add_ps(w1, w4), t.gym));
    g.s = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(w1, w2), w3), w4);
    const __m512 nz = _mm512_mul_ps(c08, g.s);
    g.root = _mm512_sqrt_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(g.nx, g.nx), _mm512_mul_ps(g.ny, g.ny)), _mm512_mul_ps(nz, nz)));
    return g;
}

BUMP_AVX512 inline void BumpPixels512(const BumpNormal512 &g, const uint8_t *heights, int j, __mmask16 m,
                                      uint8_t *out) {
    const __m512 c128 = _mm512_set1_ps(128.0f), c127 = _mm512_set1_ps(127.0f), c1016 = _mm512_set1_ps(101.6f);
    const __m512 k = _mm512_div_ps(_mm512_set1_ps(1.0f), g.root);
    const __m512 kr = _mm512_mul_ps(c127, k);
    const __m512i r = BumpBytes512(_mm512_add_ps(_mm512_mul_ps(kr, g.nx), c128));
    const __m512i gr = BumpBytes512(_mm512_add_ps(_mm512_mul_ps(kr, g.ny), c128));
    const __m512i b = BumpBytes512(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(c1016, k), g.s), c128));
    // Alpha: the height - 32, 0 below 32.
    const __m512i a = _mm512_cvtepu8_epi32(
        _mm_subs_epu8(_mm_loadu_si128((const __m128i *)(heights + j + 1)), _mm_set1_epi8(32)));
    const __m512i word = _mm512_or_si512(_mm512_or_si512(r, _mm512_slli_epi32(gr, 8)),
                                         _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_slli_epi32(a, 24)));
    _mm512_mask_storeu_epi32(out + 4 * j, m, word);
}

// The row of n pixels as a pipeline of the three stages: while group g
// starts, group g - 1 is in its middle stage and group g - 2 ends, so
// that the long chain of one group (five square roots and five divisions
// one after another in three steps) never holds up the others. heights is
// read sixteen bytes at a time and holds at least 15 more than n + 1.
BUMP_AVX512 void BumpNormalRowAvx512(const float *up, const float *mid, const float *down, const uint8_t *heights,
                                     int n, uint8_t *out) {
    auto mask = [n](int j) { return n - j >= 16 ? (__mmask16)0xffff : (__mmask16)((1u << (n - j)) - 1); };
    const int groups = (n + 15) / 16;
    BumpRoots512 roots = BumpRootsOf512(up, mid, down, 0, mask(0));
    if (groups == 1) {
        BumpPixels512(BumpNormalOf512(roots), heights, 0, mask(0), out);
        return;
    }
    BumpNormal512 normal = BumpNormalOf512(roots);
    roots = BumpRootsOf512(up, mid, down, 16, mask(16));
    for (int g = 2; g < groups; g++) {
        const BumpRoots512 nextRoots = BumpRootsOf512(up, mid, down, 16 * g, mask(16 * g));
        const BumpNormal512 nextNormal = BumpNormalOf512(roots);
        BumpPixels512(normal, heights, 16 * (g - 2), mask(16 * (g - 2)), out);
        roots = nextRoots;
        normal = nextNormal;
    }
    BumpPixels512(normal, heights, 16 * (groups - 2), mask(16 * (groups - 2)), out);
    BumpPixels512(BumpNormalOf512(roots), heights, 16 * (groups - 1), mask(16 * (groups - 1)), out);
}

// The bytes of the 256 hv values as four tables: planes[b][k] is byte b
// (from the lowest) of hv[k].
void BumpHeightPlanes(const float hv[256], uint8_t planes[4][256]) {
    for (int k = 0; k < 256; k++) {
        uint32_t v;
        memcpy(&v, &hv[k], 4);
        for (int b = 0; b < 4; b++) planes[b][k] = (uint8_t)(v >> (8 * b));
    }
}

// hv values of n height bytes, 64 at a time through byte permutes: the four
// bytes of the 256 hv values as four tables of 256 bytes (BumpHeightPlanes),
// each looked up by two permutes over 128 entries and a blend on the
// index's top bit, then interleaved into floats. The interleave works
// within 128-bit lanes; the indices are first moved so that it puts the
// floats in order.
BUMP_AVX512 void BumpHeightsAvx512(const float hv[256], const uint8_t planes[4][256], const uint8_t *bytes, size_t n,
                                   float *dst) {
    __m512i t[4][4];
    for (int b = 0; b < 4; b++)
        for (int q = 0; q < 4; q++) t[b][q] = _mm512_loadu_si512((const void *)&planes[b][64 * q]);
    // Dword 4 L + j of the moved indices is dword 4 j + L of the bytes.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i idx = _mm512_permutexvar_epi32(order, _mm512_loadu_si512((const void *)(bytes + i)));
        const __mmask64 top = _mm512_movepi8_mask(idx);
        __m512i p[4];
        for (int b = 0; b < 4; b++)
            p[b] = _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(t[b][0], idx, t[b][1]),
                                          _mm512_permutex2var_epi8(t[b][2], idx, t[b][3]));
        const __m512i lo01 = _mm512_unpacklo_epi8(p[0], p[1]), hi01 = _mm512_unpackhi_epi8(p[0], p[1]);
        const __m512i lo23 = _mm512_unpacklo_epi8(p[2], p[3]), hi23 = _mm512_unpackhi_epi8(p[2], p[3]);
        _mm512_storeu_si512((void *)(dst + i), _mm512_unpacklo_epi16(lo01, lo23));
        _mm512_storeu_si512((void *)(dst + i + 16), _mm512_unpackhi_epi16(lo01, lo23));
        _mm512_storeu_si512((void *)(dst + i + 32), _mm512_unpacklo_epi16(hi01, hi23));
        _mm512_storeu_si512((void *)(dst + i + 48), _mm512_unpackhi_epi16(hi01, hi23));
    }
    for (; i < n; i++) dst[i] = hv[bytes[i]];
}

bool BumpHaveAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
#endif

// The horizon walk as a table: entry [k - 1][q - p + 255] is the byte of
// the sine of the elevation from a pixel of height p up to one of height q
// at k steps, 255 when q is not higher. The byte of the smallest sine is
// the smallest byte, so a walk is a minimum over table entries. The walk
// along -y takes its differences the other way round (p - q): it looks
// for lower neighbours.
const int BUMP_HORIZON_SPAN = 511;

std::vector<uint8_t> BumpHorizonTable(int steps) {
    std::vector<uint8_t> t((size_t)steps * BUMP_HORIZON_SPAN, 255);
    for (int k = 1; k <= steps; k++) {
        const float d = (float)k / 255.0f;
        uint8_t *row = &t[(size_t)(k - 1) * BUMP_HORIZON_SPAN + 255];
        for (int diff = 1; diff <= 255; diff++) {
            const float e = (float)diff / 255.0f;
            const float v = d / std::sqrt(e * e + d * d);
            row[diff] = (uint8_t)(int)(255.0f * (v < 1.0f ? v : 1.0f));
        }
    }
    return t;
}

// The horizon map of rh x rw pixels whose columns are x0 .. x0 + rw - 1 of
// the map: xs gives the source column of padded positions -steps .. rw +
// steps - 1 and ys the source row of positions -steps .. rh + steps - 1, so
// that a step past the span reads a wrapped or a clamped neighbour.
void BumpHorizonSpan(const uint8_t *height, int w, int x0, const std::vector<int> &xs, const std::vector<int> &ys,
                     int rw, int rh, int steps, uint8_t *rgba) {
    const std::vector<uint8_t> table = BumpHorizonTable(steps);
    std::vector<uint8_t> padded(xs.size());
    std::vector<uint8_t> best((size_t)4 * rw);
    uint8_t *bx = best.data(), *by = bx + rw, *bmx = by + rw, *bmy = bmx + rw;
    for (int j = 0; j < rh; j++) {
        const uint8_t *row = height + (size_t)ys[(size_t)(j + steps)] * w;
        for (size_t i = 0; i < xs.size(); i++) padded[i] = row[xs[i]];
        const uint8_t *p = padded.data() + steps;
        memset(bx, 255, best.size());
        for (int k = 1; k <= steps; k++) {
            const uint8_t *tk = &table[(size_t)(k - 1) * BUMP_HORIZON_SPAN + 255];
            const uint8_t *down = height + (size_t)ys[(size_t)(j + steps + k)] * w + x0;
            const uint8_t *up = height + (size_t)ys[(size_t)(j + steps - k)] * w + x0;
            for (int i = 0; i < rw; i++) {
                const int c = p[i];
                const uint8_t a = tk[p[i + k] - c], b = tk[down[i] - c], e = tk[p[i - k] - c], f = tk[c - up[i]];
                if (a < bx[i]) bx[i] = a;
                if (b < by[i]) by[i] = b;
                if (e < bmx[i]) bmx[i] = e;
                if (f < bmy[i]) bmy[i] = f;
            }
        }
        uint8_t *o = rgba + (size_t)4 * j * rw;
        for (int i = 0; i < rw; i++) {
            o[4 * i] = bx[i];
            o[4 * i + 1] = by[i];
            o[4 * i + 2] = bmx[i];
            o[4 * i + 3] = bmy[i];
        }
    }
}

// Source positions clamped to lo .. hi: out[i] = clamp(first + i).
std::vector<int> BumpClampedSpan(int first, int count, int lo, int hi) {
    std::vector<int> out((size_t)count);
    for (int i = 0; i < count; i++) {
        const int v = first + i;
        out[(size_t)i] = v < lo ? lo : (v > hi ? hi : v);
    }
    return out;
}

// Walks longer than this go through a table too large to pay off; they
// are refused.
const int BUMP_HORIZON_MAX_STEPS = 1024;

}  // namespace

void BumpHeightTable(float hv[256]) {
    hv[0] = 0.0f;
    for (int k = 1; k < 256; k++) hv[k] = 50.0f * std::sqrt((float)k / 255.0f);
}

void BumpNormalMap(const uint8_t *height, int w, int h, uint8_t *rgba) {
    BumpNormalMapRect(height, w, h, 0, 0, w, h, rgba);
}

bool BumpRowLoopAvailable(int loop) {
#if defined(BUMP_AVX2_ROW) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static const bool avx2 = BumpHaveAvx2(), avx512 = BumpHaveAvx512();
    if (loop == BUMP_ROWS_AVX2) return avx2;
    if (loop == BUMP_ROWS_AVX512) return avx512;
#endif
    return loop == BUMP_ROWS_PLAIN;
}

void BumpNormalMapRect(const uint8_t *height, int w, int h, int x, int y, int rw, int rh, uint8_t *rgba) {
    static const int loop = BumpRowLoopAvailable(BUMP_ROWS_AVX512) ? BUMP_ROWS_AVX512
                            : BumpRowLoopAvailable(BUMP_ROWS_AVX2)  ? BUMP_ROWS_AVX2
                                                                    : BUMP_ROWS_PLAIN;
    BumpNormalMapRectWith(loop, height, w, h, x, y, rw, rh, rgba);
}

void BumpNormalMapRectWith(int loop, const uint8_t *height, int w, int h, int x, int y, int rw, int rh,
                           uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h) || rw <= 0 || rh <= 0) return;
    if (!BumpRowLoopAvailable(loop)) loop = BUMP_ROWS_PLAIN;
    float hv[256];
    BumpHeightTable(hv);
    // Columns x - 1 .. x + rw, wrapped, as runs of adjacent source columns;
    // four rows of heights and of hv values turn with y: the row above, the
    // row, the row below, and the next one, whose hv values the AVX2 row
    // loop forms while it works.
    const std::vector<int> xs = BumpWrappedSpan(x - 1, rw + 2, w);
    const size_t n = xs.size();
    std::vector<size_t> runs;  // first position of each run, then n
    for (size_t i = 0; i < n; i++)
        if (i == 0 || xs[i] != xs[i - 1] + 1) runs.push_back(i);
    runs.push_back(n);
    std::vector<uint8_t> bytes(4 * n + 16);  // the AVX-512 loop reads 16 at a time
    std::vector<float> rows(4 * n);
    std::vector<uint8_t> alpha((size_t)rw);
    std::vector<uint32_t> words((size_t)rw);
    float *up = rows.data(), *mid = up + n, *down = mid + n, *next = down + n;
    uint8_t *bup = bytes.data(), *bmid = bup + n, *bdown = bmid + n, *bnext = bdown + n;
    auto copy = [&](uint8_t *b, int sy) {
        const uint8_t *row = height + (size_t)BumpWrap(sy, h) * w;
        for (size_t r = 0; r + 1 < runs.size(); r++) memcpy(b + runs[r], row + xs[runs[r]], runs[r + 1] - runs[r]);
    };
#ifdef BUMP_AVX2_ROW
    uint8_t planes[4][256];
    if (loop == BUMP_ROWS_AVX512) BumpHeightPlanes(hv, planes);
#endif
    auto convert = [&](const uint8_t *b, float *dst) {
#ifdef BUMP_AVX2_ROW
        if (loop == BUMP_ROWS_AVX512) {
            BumpHeightsAvx512(hv, planes, b, n, dst);
            return;
        }
        if (loop == BUMP_ROWS_AVX2) {
            BumpHeightsAvx2(hv, b, n, dst);
            return;
        }
#endif
        for (size_t i = 0; i < n; i++) dst[i] = hv[b[i]];
    };
    copy(bup, y - 1);
    convert(bup, up);
    copy(bmid, y);
    convert(bmid, mid);
    copy(bdown, y + 1);
    convert(bdown, down);
    for (int j = 0; j < rh; j++) {
        copy(bnext, y + j + 2);
        uint8_t *o = rgba + (size_t)4 * j * rw;
#ifdef BUMP_AVX2_ROW
        if (loop == BUMP_ROWS_AVX512) {
            convert(bnext, next);
            BumpNormalRowAvx512(up, mid, down, bmid, rw, o);
        }
#endif
        if (loop != BUMP_ROWS_AVX512)
            for (int i = 0; i < rw; i++) {
                const uint8_t k0 = bmid[i + 1];
                alpha[(size_t)i] = k0 < 32 ? 0 : (uint8_t)(k0 - 32);
            }
#ifdef BUMP_AVX2_ROW
        if (loop == BUMP_ROWS_AVX2) BumpNormalRowAvx2(up, mid, down, alpha.data(), rw, o, hv, bnext, n, next);
#endif
        if (loop == BUMP_ROWS_PLAIN) {
            convert(bnext, next);
            BumpNormalRow(up, mid, down, alpha.data(), rw, words.data());
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            memcpy(o, words.data(), (size_t)4 * rw);
#else
            for (int i = 0; i < rw; i++) {
                const uint32_t v = words[(size_t)i];
                o[4 * i] = (uint8_t)v;
                o[4 * i + 1] = (uint8_t)(v >> 8);
                o[4 * i + 2] = (uint8_t)(v >> 16);
                o[4 * i + 3] = (uint8_t)(v >> 24);
            }
#endif
        }
        float *t = up;
        up = mid;
        mid = down;
        down = next;
        next = t;
        uint8_t *tb = bup;
        bup = bmid;
        bmid = bdown;
        bdown = bnext;
        bnext = tb;
    }
}

void BumpSmooth(uint8_t *img, int w, int h) {
    if (!img || !BumpSizeOk(w, h)) return;
    // Rows above and at y as they were before the pass, with one zero
    // column on each side; the row below is still unwritten in img.
    std::vector<uint8_t> keep(3 * ((size_t)w + 2), 0);
    uint8_t *above = keep.data(), *at = above + w + 2, *below = at + w + 2;
    memcpy(at + 1, img, (size_t)w);
    for (int y = 0; y < h; y++) {
        if (y + 1 < h) memcpy(below + 1, img + (size_t)(y + 1) * w, (size_t)w);
        else memset(below + 1, 0, (size_t)w);
        uint8_t *o = img + (size_t)y * w;
        const uint8_t *a = above + 1, *b = at + 1, *c = below + 1;
        for (int x = 0; x < w; x++) {
            const int v = 4 * b[x] + 2 * (b[x - 1] + b[x + 1] + a[x] + c[x]) + a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1];
            o[x] = (uint8_t)(v >> 4);
        }
        uint8_t *t = above;
        above = at;
        at = below;
        below = t;
    }
}

void BumpConv(int32_t *img, int w, int h) {
    if (!img || !BumpSizeOk(w, h)) return;
    // Rows above and at y as they were, with the edge pixel repeated once
    // on each side.
    std::vector<int32_t> keep(3 * ((size_t)w + 2));
    int32_t *above = keep.data(), *at = above + w + 2, *below = at + w + 2;
    auto load = [&](int32_t *dst, const int32_t *src) {
        memcpy(dst + 1, src, (size_t)w * sizeof(int32_t));
        dst[0] = src[0];
        dst[w + 1] = src[w - 1];
    };
    load(at, img);
    memcpy(above, at, ((size_t)w + 2) * sizeof(int32_t));
    for (int y = 0; y < h; y++) {
        load(below, img + (size_t)(y + 1 < h ? y + 1 : y) * w);
        int32_t *o = img + (size_t)y * w;
        const int32_t *a = above + 1, *b = at + 1, *c = below + 1;
        for (int x = 0; x < w; x++)
            o[x] = (int32_t)((3 * (int64_t)b[x] + b[x - 1] + b[x + 1] + a[x] + (int64_t)c[x]) / 7);
        int32_t *t = above;
        above = at;
        at = below;
        below = t;
    }
}

void BumpHorizonMap(const uint8_t *height, int w, int h, int steps, uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h)) return;
    if (steps < 0) steps = 0;
    if (steps > BUMP_HORIZON_MAX_STEPS) return;
    BumpHorizonSpan(height, w, 0, BumpWrappedSpan(-steps, w + 2 * steps, w), BumpWrappedSpan(-steps, h + 2 * steps, h),
                    w, h, steps, rgba);
}

void BumpHorizonMapRect(const uint8_t *height, int w, int h, int x0, int y0, int rw, int rh, int steps,
                        uint8_t *rgba) {
    if (!height || !rgba || !BumpSizeOk(w, h) || rw <= 0 || rh <= 0 || x0 < 0 || y0 < 0 || x0 + rw > w ||
        y0 + rh > h)
        return;
    if (steps < 0) steps = 0;
    if (steps > BUMP_HORIZON_MAX_STEPS) return;
    const int x1 = x0 + rw - 1, y1 = y0 + rh - 1;
    BumpHorizonSpan(height, w, x0, BumpClampedSpan(x0 - steps, rw + 2 * steps, x0, x1),
                    BumpClampedSpan(y0 - steps, rh + 2 * steps, y0, y1), rw, rh, steps, rgba);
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
