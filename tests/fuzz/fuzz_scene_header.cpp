// libFuzzer target: the header and thumbnail read that precedes every scene
// load, on arbitrary files. Whatever the bytes, the thumbnail ends as a
// decoded image or the 16 x 16 zero thumbnail, and every pixel of it can be
// read.
#include "app/scene_load.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/fuzz_scene_header_" + std::to_string(getpid()) + ".wox";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    GetThumbNailWOX(path.c_str());
    if (!imthumb_wox.data || imthumb_wox.width == 0 || imthumb_wox.height == 0) abort();
    const size_t bytes = (size_t)imthumb_wox.width * imthumb_wox.height * (imthumb_wox.grey ? 1 : 4);
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; i++) sum += imthumb_wox.data[i];
    if (sum == 0xFFFFFFFFu) abort();  // keeps the reads
    unlink(path.c_str());
    return 0;
}
