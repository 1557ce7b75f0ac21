// libFuzzer target: DirectX text files read into a model; a model that loads
// is exported as DirectX text and read again.
#include "mesh/basic3d.h"
#include "mesh/model_import.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string in = "/tmp/fuzz_x_" + std::to_string((long)getpid()) + ".x";
    const std::string out = "/tmp/fuzz_x_" + std::to_string((long)getpid()) + "_out.x";
    FILE *f = fopen(in.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    BASIC3D m;
    X_Load(in.c_str(), &m);
    if (m.Meshes.Length > 0 && m.SaveX(out.c_str())) {
        BASIC3D back;
        X_Load(out.c_str(), &back);
    }
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}
