// Byte images of the ".pvs" and ".shd" side files.
#include "scene/pvs_files.h"

#include <cstring>

namespace {

// Each byte is widened to unsigned before its shift, as a top byte of 128 or more would otherwise
// run into the sign of an int. The result does not depend on the host's byte order.
uint32_t GetU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
int32_t GetI32(const uint8_t *p) {
    const uint32_t u = GetU32(p);
    int32_t v;
    // memcpy carries the bit pattern over unchanged, without the aliasing trouble of a pointer
    // cast.
    memcpy(&v, &u, 4);
    return v;
}
float GetF32(const uint8_t *p) {
    const uint32_t u = GetU32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}
void PutU32(std::vector<uint8_t> &out, uint32_t u) {
    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(u >> (8 * k)));
}
void PutI32(std::vector<uint8_t> &out, int32_t v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    PutU32(out, u);
}
void PutF32(std::vector<uint8_t> &out, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    PutU32(out, u);
}

}  // namespace

std::string PVSBaseName(const char *sceneName) {
    if (!sceneName) return std::string();
    const std::string s(sceneName);
    const size_t slash = s.find_last_of('/');
    // The search is confined to the file name, so a dot in a folder name never cuts the path:
    // "a.b/scene" comes back whole.
    const size_t first = slash == std::string::npos ? 0 : slash + 1;
    // Down to the second character of the file name: a leading dot stays.
    for (size_t i = s.size(); i-- > first + 1;)
        if (s[i] == '.') return s.substr(0, i);
    return s;
}

bool ParsePVSFile(const uint8_t *data, size_t size, int *n, std::vector<uint8_t> *bytes) {
    if (!data || size < 4) return false;
    const int32_t count = GetI32(data);
    if (count < 0) return false;
    // Computed in 64 bits, where the square of the largest int32 still fits. A count of 3 needs 4
    // + 9 = 13 bytes.
    const uint64_t need = 4 + (uint64_t)count * (uint64_t)count;
    // Bytes past the table are not read.
    if ((uint64_t)size < need) return false;
    if (n) *n = count;
    if (bytes) bytes->assign(data + 4, data + need);
    return true;
}

bool ParseShadowGridFile(const uint8_t *data, size_t size, int32_t dims[3], CVector *origin, CVector *end,
                         std::vector<uint8_t> *cells) {
    if (!data || size < 36) return false;
    int32_t d[3];
    uint64_t count = 1;
    bool empty = false, beyond = false;
    for (int k = 0; k < 3; k++) {
        d[k] = GetI32(data + 4 * k);
        if (d[k] < 0) return false;
        // Dividing the size avoids a product that could wrap. The loop goes on after an excess
        // because a later 0 still makes the grid empty, and a later negative size must still be
        // refused.
        if (d[k] == 0) empty = true;
        else if (count > (uint64_t)size / (uint64_t)d[k]) beyond = true;  // more cells than bytes
        else count *= (uint64_t)d[k];
    }
    if (empty) count = 0;
    else if (beyond) return false;
    if ((uint64_t)size < 36 + count) return false;
    float f[6];
    for (int k = 0; k < 6; k++) f[k] = GetF32(data + 12 + 4 * k);
    // Outputs are written only after every check has passed, so a refused image leaves the
    // caller's values alone. Each output may be null.
    if (dims)
        for (int k = 0; k < 3; k++) dims[k] = d[k];
    if (origin) *origin = MakeVector(f[0], f[1], f[2]);
    if (end) *end = MakeVector(f[3], f[4], f[5]);
    if (cells) cells->assign(data + 36, data + 36 + count);
    return true;
}

std::vector<uint8_t> PVSFileImage(int n, const uint8_t *bytes) {
    std::vector<uint8_t> out;
    if (n < 0) n = 0;
    out.reserve(4 + (size_t)n * n);
    PutI32(out, n);
    if (bytes) out.insert(out.end(), bytes, bytes + (size_t)n * n);
    return out;
}

std::vector<uint8_t> ShadowGridFileImage(const int32_t dims[3], const CVector &origin, const CVector &end,
                                         const uint8_t *cells) {
    std::vector<uint8_t> out;
    uint64_t count = 1;
    // A size of 0 or less gives no cells, yet it is written to the header as it stands; the reader
    // refuses a negative one.
    for (int k = 0; k < 3; k++) count *= (uint64_t)(dims[k] > 0 ? dims[k] : 0);
    out.reserve(36 + (size_t)count);
    for (int k = 0; k < 3; k++) PutI32(out, dims[k]);
    PutF32(out, origin.x);
    PutF32(out, origin.y);
    PutF32(out, origin.z);
    PutF32(out, end.x);
    PutF32(out, end.y);
    PutF32(out, end.z);
    if (cells) out.insert(out.end(), cells, cells + count);
    return out;
}
