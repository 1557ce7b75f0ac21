// libFuzzer target: OBJ files with their MTL library. The input up to its
// first zero byte is the OBJ text, the rest the library "m.mtl" beside it.
#include "mesh/basic3d.h"
#include "mesh/model_import.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string dir = "/tmp/fuzz_obj_" + std::to_string((long)getpid());
    mkdir(dir.c_str(), 0700);
    const std::string obj = dir + "/a.obj", mtl = dir + "/m.mtl";
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    const size_t n = zero ? (size_t)(zero - data) : size;
    FILE *f = fopen(obj.c_str(), "wb");
    if (!f) return 0;
    if (n) fwrite(data, 1, n, f);
    fclose(f);
    f = fopen(mtl.c_str(), "wb");
    if (f) {
        if (zero) fwrite(zero + 1, 1, size - n - 1, f);
        fclose(f);
    }
    BASIC3D m;
    OBJ_Load(obj.c_str(), &m);
    m.ComputeFrame(-1, 0.0f);
    remove(obj.c_str());
    remove(mtl.c_str());
    return 0;
}
