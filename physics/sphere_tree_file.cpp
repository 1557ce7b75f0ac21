// The "BALLSv1" sphere-tree file: the 8-byte magic (not checked on
// reading), the node count, the root's level, then the nodes as 56-byte
// records as they stand in memory, all little-endian. Files are outside
// input: a reader checks the count against the bytes present and every child
// link before it replaces the tree.
#include "mesh/physic_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const size_t kHeader = 16, kNode = 56;
const int32_t kMaxNodes = 32767;

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(v >> (8 * k)));
}
void PutF32(std::vector<uint8_t> &out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}
void PutI16(std::vector<uint8_t> &out, int16_t s) {
    const uint16_t v = (uint16_t)s;
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
uint32_t GetU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
float GetF32(const uint8_t *p) {
    const uint32_t v = GetU32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}
int16_t GetI16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

}  // namespace

std::vector<uint8_t> CSphereTree::SaveBytes() const {
    const int32_t n = nodes && count > 0 ? count : 0;
    std::vector<uint8_t> out;
    out.reserve(kHeader + kNode * (size_t)n);
    const char magic[8] = {'B', 'A', 'L', 'L', 'S', 'v', '1', 0};
    out.insert(out.end(), magic, magic + 8);
    PutU32(out, (uint32_t)n);
    PutU32(out, (uint32_t)levels);
    for (int32_t i = 0; i < n; i++) {
        const SphereNode &s = nodes[i];
        for (float c : s.centre) PutF32(out, c);
        PutF32(out, s.radius);
        PutI16(out, s.childA);
        PutI16(out, s.childB);
        PutI16(out, s.childC);
        out.push_back(s.level);
        out.insert(out.end(), s.reserved, s.reserved + sizeof s.reserved);
    }
    return out;
}

int CSphereTree::Save(const char *path) const {
    FILE *f = fopen(path, "wb");
    if (!f) return -1;
    const std::vector<uint8_t> bytes = SaveBytes();
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int closed = fclose(f);
    return written && closed == 0 ? 0 : -1;
}

bool CSphereTree::LoadBytes(const uint8_t *data, size_t size, float scale) {
    if (!data || size < kHeader) return false;
    const int32_t n = (int32_t)GetU32(data + 8);
    if (n < 0 || n > kMaxNodes) return false;
    // Bytes after the last node are not read.
    if (size < kHeader + kNode * (size_t)n) return false;
    SphereNode *fresh = nullptr;
    if (n > 0) {
        fresh = (SphereNode *)calloc((size_t)n, sizeof(SphereNode));
        if (!fresh) return false;
    }
    // Every node has at most one parent, as the builder makes them: a file
    // that shares children would make the tree walks revisit whole
    // branches, exponentially often in its depth.
    std::vector<uint8_t> hasParent((size_t)n, 0);
    for (int32_t i = 0; i < n; i++) {
        const uint8_t *p = data + kHeader + kNode * (size_t)i;
        SphereNode &s = fresh[i];
        for (int k = 0; k < 3; k++) s.centre[k] = GetF32(p + 4 * k) * scale;
        s.radius = GetF32(p + 12) * scale;
        s.childA = GetI16(p + 16);
        s.childB = GetI16(p + 18);
        s.childC = GetI16(p + 20);
        s.level = p[22];
        memcpy(s.reserved, p + 23, sizeof s.reserved);
        // A centre or radius that is not a finite number (or overflows with
        // the scale) is damage: every test against it would quietly fail.
        bool finite = std::isfinite(s.radius);
        for (int k = 0; k < 3; k++) finite = finite && std::isfinite(s.centre[k]);
        if (!finite) {
            free(fresh);
            return false;
        }
        for (int16_t c : {s.childA, s.childB, s.childC})
            if (c < -1 || c >= n || (c >= 0 && hasParent[c]++)) {
                free(fresh);
                return false;
            }
    }
    free(nodes);
    nodes = fresh;
    count = n;
    capacity = n;
    return true;
}

bool CSphereTree::Load(const char *path, float scale) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    // Read no further than the largest tree's last node.
    const size_t limit = kHeader + kNode * (size_t)kMaxNodes;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while (bytes.size() < limit && (got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return false;
    return LoadBytes(bytes.data(), bytes.size(), scale);
}
