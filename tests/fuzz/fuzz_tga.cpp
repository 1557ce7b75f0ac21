// libFuzzer target: TGA files loaded from memory and turned into records.
#include "core/tga.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageMaxPixels = (uint64_t)1 << 22;
    unsigned char* buf = (unsigned char*)malloc(size ? size : 1);
    memcpy(buf, data, size);
    IMAGE_DATAS img;
    READ_TGA_FROM_MEM(buf, size, &img);
    free(img.data);
    free(buf);
    return 0;
}
