// Font description scripts read from arbitrary text: the keyword reader and
// the generator's handling of what it finds (no face is opened: the names
// point nowhere).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gui/font_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = "/tmp/fuzz_font_script_" + std::to_string(getpid());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    static char folder[] = "/nonexistent";
    memcpy(FontFolder, folder, sizeof(folder));
    CFont2DGenerator g;
    memset(&g, 0, sizeof(g));
    g.readScript(path.c_str());
    g.release();
    return 0;
}
