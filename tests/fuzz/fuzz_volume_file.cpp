// libFuzzer target: volume files. A file that reads is smoothed and, for
// sides up to 24, polygonized at the built-ins' level (larger sides are
// only read: the reader's refusals are what is tried there).
#include "procedural/volum.h"
#include "procedural/volume_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    VolumeFileContent c;
    if (ReadVolumeFile(data, size, -1, &c) != VOLUME_FILE_OK) return 0;
    if (c.rez <= 24) {
        unsigned char *s = VolumeSmooth(c.voxels, c.rez);
        if (s) {
            CVolum v;
            v.SetVolum(s, c.rez);
            v.SetEquipotentielle(15.1f, 1e-4f);
            v.Step = 1.0f;
            v.Init();
            v.Calculate();
            v.Free();
            free(s);
        }
    }
    free(c.voxels);
    return 0;
}
