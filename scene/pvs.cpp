// Potentially visible sets of the world objects, the shadow grid, and their
// two side files beside the scene file. Tool-time computations: nothing
// here runs per frame.
#include "scene/pvs_files.h"

#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// World box (Box: x min, x max, y min, y max, z min, z max) of the
// calculated positions.
void PVSWorldBox(CObject3D *o) {
    float *B = o->Box;
    // Inverted bounds, so the first vertex replaces both ends of each axis. An object without
    // vertices keeps every minimum above its maximum, which no point can satisfy in
    // PVSInsideWidened.
    B[0] = B[2] = B[4] = 10000.0f;
    B[1] = B[3] = B[5] = -10000.0f;
    for (int v = 0; v < o->nVertices; v++) {
        const CVector &p = o->Vertices[v].Calc;
        if (p.x < B[0]) B[0] = p.x;
        if (p.x > B[1]) B[1] = p.x;
        if (p.y < B[2]) B[2] = p.y;
        if (p.y > B[3]) B[3] = p.y;
        if (p.z < B[4]) B[4] = p.z;
        if (p.z > B[5]) B[5] = p.z;
    }
}

// p strictly inside box B widened by m on every side.
bool PVSInsideWidened(const float *B, const CVector &p, float m) {
    return p.x > B[0] - m && p.x < B[1] + m && p.y > B[2] - m && p.y < B[3] + m && p.z > B[4] - m &&
           p.z < B[5] + m;
}

// Replaces the contents of out, except when the file cannot be opened. An empty file counts as
// read, and a read that stops early still returns true: the parsers' size checks are what refuse
// short data.
bool PVSReadFile(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + got);
    fclose(f);
    return true;
}

bool PVSWriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only at that point.
    return fclose(f) == 0 && ok;
}

}  // namespace

// Looks for an object listed as a neighbour of both a and b, -1 if there is none. The break leaves
// the inner loop only, so the last match in a's list wins: with a's list 4, 7 and b's list 7, 4
// the answer is 7.
int WOX::WOBetween(int a, int b) {
    if (a < 0 || b < 0 || a >= WOX_MAX_OBJECTS || b >= WOX_MAX_OBJECTS) return -1;
    const int na = nWorldNeighbours[a], nb = nWorldNeighbours[b];
    if (na <= 0 || nb <= 0) return -1;
    int found = -1;
    for (int i = 0; i < na && i < WOX_MAX_NEIGHBOURS; i++)
        for (int j = 0; j < nb && j < WOX_MAX_NEIGHBOURS; j++)
            if (WorldNeighbours[a][i] == WorldNeighbours[b][j]) {
                found = WorldNeighbours[a][i];
                break;
            }
    return found;
}

// For each viewer h, Visible marks the candidates and PVSStep the objects found to be seen; both
// are scratch fields here, and their previous values are lost. The distance serves twice, as the
// reach for adding candidates and as the length of the rays.
void WOX::CreatePVS(int depth, float distance) {
    FreePVS();
    const int n = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    // At least one byte is allocated, so a scene without objects still has a non-null table, which
    // SavePVS writes with a count of 0.
    PVS = new uint8_t[(size_t)n * n > 0 ? (size_t)n * n : 1];
    memset(PVS, 0, (size_t)n * n);
    PVSSize = n;
    // Every box has to be ready before the first viewer is handled, because the containment pass
    // below reads the boxes of other objects as well as that of h.
    for (int i = 0; i < n; i++)
        if (objects[i]) {
            objects[i]->Calculate();
            PVSWorldBox(objects[i]);
        }
    const int walk = depth > 25 ? 25 : depth;
    auto valid = [&](int i) { return i >= 0 && i < n && objects[i] != nullptr; };
    auto neighbours = [&](int i) {
        const int c = nWorldNeighbours[i];
        return c < 0 ? 0 : (c > WOX_MAX_NEIGHBOURS ? WOX_MAX_NEIGHBOURS : c);
    };
    // Six axis directions and a zero one. The zero direction gives a single sample at the centre
    // of the box.
    static const float dirs[7][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};

    for (int h = 0; h < n; h++) {
        CObject3D *H = objects[h];
        // Objects of kind 2 cast no rays themselves. They can still be candidates for other
        // viewers, and the symmetric write at the end then fills their row too.
        if (!H || H->Env == 2) continue;
        const float *B = H->Box;
        const CVector C = MakeVector((B[0] + B[1]) / 2, (B[2] + B[3]) / 2, (B[4] + B[5]) / 2);
        const CVector E = MakeVector(B[1] - B[0], B[3] - B[2], B[5] - B[4]);

        // Candidates: the neighbour walk, then the neighbours of marked
        // objects that lie near h (height counted three times).
        for (int i = 0; i < n; i++)
            if (objects[i]) objects[i]->Visible = 0;
        H->Visible = 1;
        H->Layer = 0;
        Recurs_CheckVisibilityPVS(-1, h, 0, walk);
        // Marks are added to the list being walked. An object marked by a lower index has its own
        // neighbours examined later in this same pass, while one newly marked behind m does not,
        // so the candidates depend on the order of the objects.
        for (int m = 0; m < n; m++) {
            if (!objects[m] || !objects[m]->Visible) continue;
            for (int k = 0; k < neighbours(m); k++) {
                const int q = WorldNeighbours[m][k];
                if (!valid(q)) continue;
                const CVector d = objects[q]->Coo - H->Coo;
                // An object 5 units straight above h counts as 15 away, so other floors drop out
                // sooner than rooms on the same level.
                if (std::sqrt(d.x * d.x + 9.0f * d.y * d.y + d.z * d.z) < distance) objects[q]->Visible = 1;
            }
        }
        for (int i = 0; i < n; i++)
            if (objects[i]) objects[i]->PVSStep = 0;

        // Rays from sample points inside h: the nearest candidate hit sees h.
        for (const auto &dd : dirs) {
            const CVector d = MakeVector(dd[0], dd[1], dd[2]);
            int s = 1;
            if (d.x != 0 || d.y != 0 || d.z != 0) {
                const CVector e = MakeVector(E.x * d.x, E.y * d.y, E.z * d.z);
                const float len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
                // One sample per 4 units of the box side, and at least one: a side of 20 gives 5
                // samples.
                const float q = 0.25f * len;
                // (within the range of an int, where the truncation is defined)
                s = q >= 1.0f ? (q < 2147483520.0f ? (int)q : 2147483520) : 1;
            }
            const CVector inset = MakeVector((E.x - 1) * d.x, (E.y - 1) * d.y, (E.z - 1) * d.z);
            for (int v = 1; v <= s; v++) {
                // Samples run along the axis and end half a unit inside the face. With a side of
                // 20, inset is 19 and s is 5, so the offsets go from -5.7 to 9.5; the opposite
                // direction covers the other end.
                const CVector P = C + inset * ((float)v / (float)s - 0.5f);
                for (int a = 0; a < 12; a++)
                    for (int e = 0; e < 13; e++) {
                        // Twelve headings 30 degrees apart and thirteen elevations from -90 to 90
                        // degrees in steps of 15, which makes 156 rays for each sample point.
                        const float az = a * 0.5235988f, el = e * 0.2617994f - 1.5707964f;
                        CVector u = MakeVector(std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az));
                        u.Normalise();
                        const CVector Q = P + u * distance;
                        int best = -1;
                        float bestT = 0.0f;
                        for (int c = 0; c < n; c++) {
                            CObject3D *O = objects[c];
                            // Only candidates are tested, so an object missed by the neighbour
                            // passes can neither be seen nor block a ray. The viewer h is marked
                            // Visible as well and takes part in the test.
                            if (!O || !O->Visible) continue;
                            if (!O->IntersectObjetApprox(P, Q, P)) continue;
                            const float t = O->HitT;
                            // HitT is taken as a fraction of the segment from P to Q: with a
                            // distance of 40, 0.25 is a hit 10 units away. Written as a negation,
                            // the test also rejects a NaN.
                            if (!(t > 0.0f && t < 1.0f)) continue;
                            // The strict comparison gives equal hits to the lower index.
                            if (best < 0 || t < bestT) best = c, bestT = t;
                        }
                        if (best >= 0) objects[best]->PVSStep = 1;
                    }
            }
        }

        // Gaps: the object between two seen objects is seen when it is a
        // candidate.
        for (int o = 0; o < n; o++) {
            // Objects marked here join the pass at once: a later o or l finds them already seen
            // and can bridge from them in turn.
            if (!objects[o] || !objects[o]->PVSStep || neighbours(o) <= 0) continue;
            for (int l = 0; l < n; l++) {
                if (!objects[l] || !objects[l]->PVSStep || neighbours(l) <= 0) continue;
                const int t = WOBetween(o, l);
                if (valid(t) && objects[t]->Visible) objects[t]->PVSStep = 1;
            }
        }
        // Objects standing inside a seen object's box.
        for (int o = 0; o < n; o++) {
            // Unlike the gap pass, this one does not ask for Visible: a position inside the
            // widened box is enough, even for an object that was never a candidate.
            if (!objects[o] || !objects[o]->PVSStep) continue;
            for (int k = 0; k < n; k++)
                if (k != o && objects[k] && PVSInsideWidened(objects[o]->Box, objects[k]->Coo, 0.7f))
                    objects[k]->PVSStep = 1;
        }
        for (int k = 0; k < n; k++)
            if (objects[k] && objects[k]->PVSStep) {
                // Sight is stored both ways, so a pair is set as soon as either object's pass
                // finds the other. Later viewers only add entries and never clear one.
                PVS[(size_t)k * n + h] = 1;
                PVS[(size_t)h * n + k] = 1;
            }
    }
    // FreePVS also dropped the shadow grid at the start, so it has to be built again here.
    CreateArrayForShadowing();
}

void WOX::CreateArrayForShadowing() {
    FreeArrayForShadowing();
    const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    CVector lo = MakeVector(100000.0f, 100000.0f, 100000.0f), hi = MakeVector(-100000.0f, -100000.0f, -100000.0f);
    for (int i = 0; i < count; i++) {
        CObject3D *o = objects[i];
        if (!o) continue;
        o->Calculate();
        WidenToVertices(o, true, lo, hi);
    }
    // Truncation moves both corners toward zero: -7.6 becomes -7 and 12.9 becomes 12, an extent of
    // 19.
    lo = MakeVector(std::trunc(lo.x), std::trunc(lo.y), std::trunc(lo.z));
    hi = MakeVector(std::trunc(hi.x), std::trunc(hi.y), std::trunc(hi.z));
    const float ext[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    const int cellSide[3] = {3, 4, 3};
    int dims[3];
    int64_t cells = 1;
    for (int a = 0; a < 3; a++) {
        // Cells of 3 x 4 x 3 units by integer division. A scene without a
        // vertex has a negative extent: no cells, rather than a negative
        // count; an extent past an int's range is taken at its end.
        const float e = ext[a] > 0.0f ? (ext[a] < 2147483520.0f ? ext[a] : 2147483520.0f) : 0.0f;
        // The remainder is not lost but spread over the cells: an extent of 20 along x gives 6
        // cells, each 3.33 units wide when sampled below.
        dims[a] = (int)e / cellSide[a];
        cells *= dims[a];
    }
    if (cells > (int64_t)PTRDIFF_MAX) return;
    // Allocated with malloc because FreeArrayForShadowing releases it with free; LoadPVSImages has
    // to do the same.
    uint8_t *grid = (uint8_t *)malloc(cells > 0 ? (size_t)cells : 1);
    if (!grid) return;
    const int nx = dims[0], ny = dims[1], nz = dims[2];
    if (ext[0] >= 3.0f)
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    // The sample lies on the low x and z edges of the cell but at half its height.
                    // With 12 units of height and 3 layers, the samples are 2, 6 and 10 above the
                    // floor of the grid.
                    CVector S = MakeVector(lo.x + ext[0] * (float)i / (float)nx,
                                           lo.y + ext[1] * ((float)j + 0.5f) / (float)ny,
                                           lo.z + ext[2] * (float)k / (float)nz);
                    // Bit 0 is the exterior light, bits 1 to 3 the three light slots of the object
                    // found at S. A point lit by the exterior and by slot 1 gets 1 + 4 = 5. The
                    // slot bits mean something only together with that object's Lights.
                    int bits = ExteriorLighted(S) ? 1 : 0;
                    const int w = WO_w(S);
                    if (w >= 0 && w < count && objects[w])
                        for (int l = 0; l < 3; l++) {
                            const int t = objects[w]->Lights[l];
                            if (t < 0 || t >= WOX_MAX_LIGHT_TREES || !LightBSP[t]) continue;
                            if (LightBSP[t]->Lighted(S)) bits |= 1 << (l + 1);
                        }
                    // x runs fastest, then y, then z, the order the ".shd" file keeps. With nx 6
                    // and ny 3, cell (2, 1, 1) is at 2 + 6 * (1 + 3 * 1) = 26.
                    grid[i + (int64_t)nx * (j + (int64_t)ny * k)] = (uint8_t)bits;
                }
    ShadowGrid = grid;
    SetShadowGridFrame(dims, lo, hi);
}

// Shared by the builder and the loader, so the scale, which the file does not store, is derived
// the same way in both: 6 cells over 20 units give 0.3 cells per unit.
void WOX::SetShadowGridFrame(const int32_t dims[3], const CVector &origin, const CVector &end) {
    const float ext[3] = {end.x - origin.x, end.y - origin.y, end.z - origin.z};
    for (int a = 0; a < 3; a++) {
        ShadowGridSize[a] = dims[a];
        // Cells per unit; an axis of no extent has none (not a division by
        // zero).
        ShadowGridScale[a] = ext[a] != 0.0f ? (float)dims[a] / ext[a] : 0.0f;
    }
    ShadowGridOrigin = origin;
    ShadowGridEnd = end;
}

// A failed ".pvs" write does not stop the ".shd" one, but the result is 1 only if every attempted
// write succeeded. With neither table present nothing is written and the result is still 1.
int WOX::SavePVS(char *sceneName) {
    if (MyFILEBuffer || !sceneName) return 0;
    const std::string base = PVSBaseName(sceneName);
    int ok = 1;
    if (PVS) ok &= PVSWriteFile(base + ".pvs", PVSFileImage(PVSSize, PVS)) ? 1 : 0;
    if (ShadowGrid)
        ok &= PVSWriteFile(base + ".shd", ShadowGridFileImage(ShadowGridSize, ShadowGridOrigin, ShadowGridEnd, ShadowGrid))
                  ? 1
                  : 0;
    return ok;
}

int WOX::LoadPVS(char *sceneName) {
    if (MyFILEBuffer || !sceneName) return 0;
    const std::string base = PVSBaseName(sceneName);
    std::vector<uint8_t> pvs, shd;
    // Returning here leaves the tables in memory untouched. Once the file has been read,
    // LoadPVSImages drops them even if the contents are refused.
    if (!PVSReadFile(base + ".pvs", &pvs)) return 0;
    const bool hasGrid = PVSReadFile(base + ".shd", &shd);
    return LoadPVSImages(pvs.data(), pvs.size(), hasGrid ? shd.data() : nullptr, shd.size());
}

int WOX::LoadPVSImages(const uint8_t *pvsData, size_t pvsSize, const uint8_t *shdData, size_t shdSize) {
    int n = 0;
    std::vector<uint8_t> bytes;
    const bool pvsOk = ParsePVSFile(pvsData, pvsSize, &n, &bytes);
    FreePVS();
    // What was read is kept whatever object count it was made for; the
    // lighting reads it only when that count is the scene's.
    if (pvsOk) {
        PVS = new uint8_t[bytes.empty() ? 1 : bytes.size()];
        if (!bytes.empty()) memcpy(PVS, bytes.data(), bytes.size());
        PVSSize = n;
    }
    int32_t dims[3];
    CVector origin, end;
    std::vector<uint8_t> cells;
    // A grid file that cannot be read leaves the grid absent, as a missing one.
    if (shdData && ParseShadowGridFile(shdData, shdSize, dims, &origin, &end, &cells)) {
        ShadowGrid = (uint8_t *)malloc(cells.empty() ? 1 : cells.size());
        if (ShadowGrid) {
            if (!cells.empty()) memcpy(ShadowGrid, cells.data(), cells.size());
            SetShadowGridFrame(dims, origin, end);
        }
    }
    // The grid has no say in the result. A 0 may also mean that a table was loaded for another
    // object count, so PVSSize must be compared before indexing it.
    return pvsOk && n == nbObjects ? 1 : 0;
}

void WOX::FreePVS() {
    delete[] PVS;
    PVS = nullptr;
    PVSSize = 0;
    FreeArrayForShadowing();
}

void WOX::FreeArrayForShadowing() {
    ShadowGridOrigin = MakeVector(0, 0, 0);
    ShadowGridEnd = MakeVector(0, 0, 0);
    free(ShadowGrid);
    ShadowGrid = nullptr;
    for (int a = 0; a < 3; a++) {
        // -1 marks an absent grid, distinct from a loaded grid with an axis of 0 cells.
        ShadowGridSize[a] = -1;
        ShadowGridScale[a] = 0.0f;
    }
}
