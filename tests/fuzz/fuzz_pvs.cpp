// libFuzzer target: the ".pvs" and ".shd" side files as outside input. The
// first two bytes give the length of the ".pvs" image that follows (at most
// what is there), the rest is the ".shd" image; the first byte's top bit
// drops the grid file. Both readers must refuse whatever does not fit their
// sizes, and their writers must give back the bytes they read (bytes past a
// table are not read); the load answers 1 only for a PVS of the scene's
// object count, and a loaded grid answers its look-ups inside its cells
// (none when it has no cells).
#include "scene/pvs_files.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static WOX *scene = new WOX;
    if (size < 2) return 0;
    const bool noGrid = (data[0] & 0x80) != 0;
    size_t split = ((size_t)(data[0] & 0x7f) << 8 | data[1]);
    data += 2;
    size -= 2;
    if (split > size) split = size;
    const std::vector<uint8_t> pvs(data, data + split), shd(data + split, data + size);

    // The readers alone, and their images written back.
    int n = 0;
    std::vector<uint8_t> bytes;
    if (ParsePVSFile(pvs.data(), pvs.size(), &n, &bytes)) {
        if (bytes.size() != (size_t)n * (size_t)n) abort();
        if (PVSFileImage(n, bytes.data()) != std::vector<uint8_t>(pvs.begin(), pvs.begin() + 4 + bytes.size())) abort();
    }
    int32_t dims[3];
    CVector o, e;
    std::vector<uint8_t> cells;
    if (ParseShadowGridFile(shd.data(), shd.size(), dims, &o, &e, &cells)) {
        if (cells.size() != (size_t)dims[0] * dims[1] * dims[2]) abort();
        if (ShadowGridFileImage(dims, o, e, cells.data()) != std::vector<uint8_t>(shd.begin(), shd.begin() + 36 + cells.size()))
            abort();
    }

    // The scene's load: a small object count taken from the image itself.
    WOX &w = *scene;
    w.nbObjects = n <= 64 ? n : 0;
    const int r = w.LoadPVSImages(pvs.data(), pvs.size(), noGrid ? nullptr : shd.data(), shd.size());
    if (r == 1 && (!w.PVS || w.PVSSize != w.nbObjects)) abort();
    if (r == 0 && w.PVS && w.PVSSize == w.nbObjects) abort();
    if (w.ShadowGrid) {
        const CVector probes[] = {w.ShadowGridOrigin, w.ShadowGridEnd, MakeVector(1e30f, -1e30f, 0),
                                  MakeVector(NAN, 0, NAN), (w.ShadowGridOrigin + w.ShadowGridEnd) * 0.5f};
        const int64_t total = (int64_t)w.ShadowGridSize[0] * w.ShadowGridSize[1] * w.ShadowGridSize[2];
        for (const CVector &p : probes) {
            const int c = w.ShadowGridCell(p);
            if (total > 0 ? (c < 0 || c >= total) : c != -1) abort();
            (void)w.ArrayBoxesLighted(p);
        }
    }
    w.FreePVS();
    w.nbObjects = 0;
    return 0;
}
