// libFuzzer target: skeleton blocks read through the scene byte source held
// in memory (every version) and from a buffer; a block that loads is posed,
// turned by the inverse kinematics and written and read back.
#include "core/datacontainer.h"
#include "scene/skeleton.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const int versions[4] = {0, 1001, 1002, 1003};
    const int version = versions[data[0] & 3];
    // The readers get exactly the bytes, so any read past them is caught.
    std::vector<char> bytes(data + 1, data + size);
    char *p = bytes.empty() ? nullptr : bytes.data();

    CTree t;
    MyFILEBuffer = p;
    MyFILEBufferEnd = p + bytes.size();
    if (p) t.Load(nullptr, version);
    MyFILEBuffer = MyFILEBufferEnd = nullptr;
    if (t.Root) {
        int n = 0;
        t.GetNbEntries(t.Root, &n);
        t.InterpolateKeys(data[0] >> 2, 255, 0.5f);
        t.MatrixPalette();
        t.Fix(t.Root);
        DoInverseCinematic(&t, n - 1, 0.5f, -0.25f, 1.0f);
        t.MatrixPalette();
        std::vector<char> out((size_t)t.StoredSize());
        const int written = t.Store(out.data());
        CTree back;
        back.Read(out.data(), written);
    }
    CTree r;
    r.Read(p, (int)bytes.size());
    return 0;
}
