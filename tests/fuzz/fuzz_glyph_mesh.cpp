// Font files through FreeType into the 3D-text glyph builder: every
// character of the face's first 128 codes made plain and with the border,
// then a short string merged, all without a renderer.
#include <cstdint>
#include <vector>

#include "gui/text3d.h"
#include "mesh/object3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 12 || size > (1u << 20)) return 0;
    std::vector<unsigned char> copy(data, data + size);
    static CFont3DManager m;
    m.init(0);
    m.buildBuffers = 0;
    if (!m.loadMemory(copy.data(), (long)copy.size())) return 0;
    for (int border = 0; border <= 2; border += 2) {
        for (int c = 32; c < 128; c++) m.genChar((char)c, 2.0f, border);
        m.clean();
    }
    m.genChar('A', 1.0f, 0);
    m.genChar('O', 5.5f, 2);
    m.genString("AO A");
    m.clean();
    m.loadMemory(nullptr, 0);  // lets the face go before the bytes do
    return 0;
}
