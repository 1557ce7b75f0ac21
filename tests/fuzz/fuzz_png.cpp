// libFuzzer target: the PNG memory reader in every alpha mode, and the file
// reader (CRC checks, palette indices) on the same bytes.
#include "core/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageMaxPixels = (uint64_t)1 << 18;
    if (size < 1) return 0;
    const char mode = (char)(data[0] % 9 == 8 ? 88 : data[0] % 9);
    // The reader gets exactly the bytes, so any read past them is caught.
    char* png = (char*)malloc(size - 1 ? size - 1 : 1);
    memcpy(png, data + 1, size - 1);
    IMAGE_DATAS img;
    memset(&img, 0, sizeof(img));
    _READ_PNG_FROM_MEM(png, size - 1, &img, mode, data[0]);
    free(img.data);
    free(png);
    if (data[0] & 0x80) {
        static char path[64];
        if (!path[0]) snprintf(path, sizeof(path), "/tmp/fuzz_png_%d.png", (int)getpid());
        FILE* f = fopen(path, "wb");
        if (!f) return 0;
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
        memset(&img, 0, sizeof(img));
        READ_PNG(path, &img, mode);
        free(img.data);
    }
    return 0;
}
