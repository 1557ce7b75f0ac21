// Random strips and character lists through the bitmap font's cutting and
// packing: the first bytes choose the loader, the size and the list, the
// rest are the pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gui/fonte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    int rule = data[0] % 2;
    int height = 1 + data[1] % 64;
    int listLen = data[2];
    data += 3, size -= 3;
    char list[257];
    int n = 0;
    for (; n < listLen && (size_t)n < size && n < 256; n++) list[n] = data[n] ? (char)data[n] : 'a';
    list[n] = 0;
    data += n, size -= n;
    int width = (int)(size / 4 / height);
    if (width > 4096) width = 4096;
    char *rgba = (char *)malloc((size_t)width * height * 4 + 1);
    memcpy(rgba, data, (size_t)width * height * 4);
    Fonte f;
    if (rule == 0) f.MemLoad(rgba, width, height, listLen ? list : nullptr, 0);
    else f.sMemLoad(rgba, width, height, listLen ? list : nullptr, 0);
    volatile float len = f.LenString(list) + f.LenStringW("0123") + f.LenStrings(list, 2.0f);
    (void)len;
    return 0;
}
