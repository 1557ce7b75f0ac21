/*
 * Decodes a run-length volume held in memory into a cube of bytes, and separately blurs a cube of
 * bytes into a new one. Reading goes from header checks to allocation to a walk over the rows, and
 * the result reaches the caller's record only after the last row has been read. The blur knows
 * nothing of the file format. Its kernel is built on first use and then shared, unchanged, with
 * the two accessors. Both cubes place voxel (x, y, z) at x + n * y + n * n * z.
 */
#include "procedural/volume_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Kernel {
    float w[343];
    float sum = 0.0f;
    // The offsets of non-zero weight, as (dx, dy, dz, weight index).
    std::vector<int> offsets;
    Kernel() {
        for (int dz = -3; dz <= 3; dz++)
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    const int k = (dx + 3) + 7 * (dy + 3) + 49 * (dz + 3);
                    const float d = std::sqrt((float)(dx * dx + dy * dy + dz * dz));
                    float r = d / 3.0f;
                    // A corner of the cube lies at sqrt(27), so r would be about 1.73 and the
                    // square root below would get a negative argument.
                    if (r > 1.0f) r = 1.0f;
                    // The centre weighs 5 instead of the 1 the formula gives. One step away r is
                    // 1/3 and the weight about 0.816; from distance 3 on it is 0, which keeps
                    // those entries out of the offsets.
                    w[k] = (dx == 0 && dy == 0 && dz == 0) ? 5.0f : std::sqrt(1.0f - r);
                    sum += w[k];
                    if (w[k] != 0.0f) {
                        offsets.push_back(dx);
                        offsets.push_back(dy);
                        offsets.push_back(dz);
                        offsets.push_back(k);
                    }
                }
    }
};

const Kernel &TheKernel() {
    static const Kernel k;
    return k;
}

inline uint16_t U16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift, since a top byte of 128 or more would
// overflow a signed int.
inline int32_t I32(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
inline float F32(const unsigned char *p) {
    const uint32_t u = (uint32_t)I32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

}  // namespace

const float *VolumeSmoothWeights() { return TheKernel().w; }
float VolumeSmoothWeightSum() { return TheKernel().sum; }

unsigned char *VolumeSmooth(const unsigned char *src, int rez) {
    if (!src || rez < 1 || rez > VOLUME_MAX_SIDE) return nullptr;
    const size_t n = (size_t)rez, nn = n * n;
    unsigned char *dst = (unsigned char *)malloc(nn * n);
    if (!dst) return nullptr;
    const Kernel &K = TheKernel();
    const size_t count = K.offsets.size() / 4;
    const int *o = K.offsets.data();
    // Byte offset of each kernel entry, for the voxels whose whole
    // neighbourhood lies inside.
    std::vector<ptrdiff_t> delta(count);
    // With n = 10 the offset (1, -1, 2) becomes 1 - 10 + 200 = 191.
    for (size_t e = 0; e < count; e++)
        delta[e] = (ptrdiff_t)o[4 * e] + (ptrdiff_t)n * o[4 * e + 1] + (ptrdiff_t)nn * o[4 * e + 2];
    for (int z = 0; z < rez; z++)
        for (int y = 0; y < rez; y++)
            for (int x = 0; x < rez; x++) {
                const size_t at = (size_t)x + n * (size_t)y + nn * (size_t)z;
                // At side 7 only the voxel (3, 3, 3) passes; below that every voxel takes the
                // checked path.
                const bool inner = x >= 3 && y >= 3 && z >= 3 && x + 3 < rez && y + 3 < rez && z + 3 < rez;
                float s = 0.0f;
                if (inner) {
                    for (size_t e = 0; e < count; e++) s += (float)src[(ptrdiff_t)at + delta[e]] * K.w[o[4 * e + 3]];
                } else {
                    for (size_t e = 0; e < count; e++) {
                        const int px = x + o[4 * e], py = y + o[4 * e + 1], pz = z + o[4 * e + 2];
                        if (px < 0 || py < 0 || pz < 0 || px >= rez || py >= rez || pz >= rez) continue;
                        s += (float)src[(size_t)px + n * (size_t)py + nn * (size_t)pz] * K.w[o[4 * e + 3]];
                    }
                }
                // The divisor is the full sum even where neighbours were skipped, so the outside
                // counts as zero and a uniform volume darkens towards its borders.
                const float v = s / K.sum;
                dst[at] = (unsigned char)(v >= 255.0f ? 255 : (v > 0.0f ? (int)v : 0));
            }
    return dst;
}

VolumeFileStatus ReadVolumeFile(const unsigned char *data, size_t size, int expectRez, VolumeFileContent *out) {
    out->voxels = nullptr;
    out->rez = 0;
    if (!data || size < (size_t)VOLUME_FILE_HEADER) return VOLUME_FILE_SHORT;
    // Only the 13 characters are compared, without the terminating zero. A mismatch is not an
    // error: it selects the compact row layout.
    const bool exact = memcmp(data, VOLUME_FILE_MAGIC, 13) == 0;
    const int32_t R = I32(data + 13);
    if (R < VOLUME_MIN_SIDE || R > VOLUME_MAX_SIDE) return VOLUME_FILE_BAD_SIDE;
    if (expectRez >= 0 && R != expectRez) return VOLUME_FILE_OTHER_SIDE;
    const size_t n = (size_t)R, nn = n * n;
    // Every row holds at least its count: a file shorter than that is
    // refused before the volume is allocated.
    if (size - VOLUME_FILE_HEADER < 2 * nn) return VOLUME_FILE_SHORT;
    float mini[3], maxi[3];
    for (int a = 0; a < 3; a++) {
        mini[a] = F32(data + 17 + 4 * a);
        maxi[a] = F32(data + 29 + 4 * a);
    }
    // The rows write only the filled spans, so the rest must start as zero.
    unsigned char *v = (unsigned char *)calloc(nn * n, 1);
    if (!v) return VOLUME_FILE_NO_MEMORY;
    size_t at = VOLUME_FILE_HEADER;
    const uint16_t top = (uint16_t)(R - 1);
    for (size_t x = 0; x < n; x++)
        for (size_t y = 0; y < n; y++) {
            // The subtraction cannot wrap, because at moves forward only after the remaining size
            // has been checked.
            if (size - at < 2) {
                free(v);
                return VOLUME_FILE_SHORT;
            }
            const size_t count = U16(data + at);
            at += 2;
            // With the exact magic a count of 2 takes 9 bytes, its values at offsets 0 and 5; an
            // empty row has no skipped byte.
            const size_t bytes = exact ? (count ? 4 * count + 1 : 0) : 2 * count;
            if (size - at < bytes) {
                free(v);
                return VOLUME_FILE_SHORT;
            }
            // The row is walked pair by pair, however many entries it has.
            const unsigned char *row = data + at;
            at += bytes;
            auto value = [&](size_t e) -> uint16_t {
                const size_t off = exact ? (e == 0 ? 0 : 4 * e + 1) : 2 * e;
                const uint16_t z = U16(row + off);
                // With R = 64 the pair (60, 64) becomes (60, 63) and fills 60 to 62.
                return z >= (uint16_t)R ? top : z;
            };
            for (size_t e = 0; e + 1 < count; e += 2) {
                const uint16_t start = value(e), end = value(e + 1);
                for (uint16_t z = start; z < end; z++) v[x + n * y + nn * z] = 255;
            }
        }
    out->rez = R;
    for (int a = 0; a < 3; a++) {
        out->mini[a] = mini[a];
        out->maxi[a] = maxi[a];
    }
    out->voxels = v;
    return VOLUME_FILE_OK;
}
