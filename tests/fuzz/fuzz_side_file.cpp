// libFuzzer target: the raw-data side file of the scene's textures as
// outside input, read back through the scene byte source from memory. The
// first byte says which of the texture slots 0 to 7 are in use; the rest is
// the side file. A record cut short or declaring an impossible size stops the
// read with -1 and is kept nowhere; every kept record fits its buffers.
#include "scene/scene_source.h"
#include "scene/wox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static WOX *scene = new WOX;
    if (size < 1) return 0;
    WOX &w = *scene;
    for (int n = 0; n < 8; n++) w.textures[n].used = (data[0] >> n) & 1;
    snprintf(w.DumpName, sizeof(w.DumpName), "%s", "side-file-in-memory");
    w.KeepRawPixels = 1;
    std::vector<char> image(data + 1, data + size);
    image.push_back(0);
    SetWOXTemporaryFile(image.data(), size - 1);
    const int r = w.RawData(1);
    SetWOXTemporaryFile(nullptr);
    if (r != 0 && r != -1) abort();
    for (int n = 0; n < 8; n++) {
        TextureSlot &t = w.textures[n];
        BumpSlot &b = w.bumps[n];
        // Touch every byte of what was kept: a buffer shorter than its size
        // shows under the sanitizers.
        volatile unsigned sum = 0;
        if (t.pixels)
            for (size_t i = 0; i < (size_t)t.width * t.height * 4; i++) sum += t.pixels[i];
        if (b.pixels)
            for (size_t i = 0; i < (size_t)b.width * b.height; i++) sum += b.pixels[i];
        free(t.pixels);
        free(b.pixels);
        t = TextureSlot();
        b = BumpSlot();
    }
    return 0;
}
