// libFuzzer target: model files (the chunked form and the two older forms)
// read from a file; a model that loads is posed at rest and at a key, and
// written back, read again and exported.
#include "mesh/basic3d.h"

#include <cstdio>
#include <string>
#include <unistd.h>

static std::string TempPath(const char *what) {
    return "/tmp/fuzz_model_" + std::to_string((long)getpid()) + what;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string in = TempPath(".in"), out = TempPath(".out");
    FILE *f = fopen(in.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    BASIC3D m;
    m.ToggleSmoothing(size > 0 && (data[0] & 1));
    m.Load(in.c_str());
    if (m.Meshes.Length > 0) {
        m.SetKeyframer();
        m.ComputeFrame(-1, 0.0f);
        m.ComputeFrame(1, 0.5f);
        m.SetFlag(0, 0);
        m.SetFlag(2, 0);
        m.DoStuffs(0, nullptr);
        if (m.Save(out.c_str())) {
            BASIC3D back;
            back.Load(out.c_str());
        }
        m.Save3DS(out.c_str());
        m.SaveASC(out.c_str());
        m.SaveX(out.c_str());
    }
    m.Free();
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}
