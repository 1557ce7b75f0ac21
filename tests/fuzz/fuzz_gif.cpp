// libFuzzer target: GIF animations composed from memory.
#include "core/gif.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageMaxPixels = (uint64_t)1 << 18;
    // The block is exactly as long as the input, so reads past its end leave the allocation; empty
    // input gets one byte.
    unsigned char* buf = (unsigned char*)malloc(size ? size : 1);
    memcpy(buf, data, size);
    FREE_MULTIPLEGIF(READ_MULTIPLEGIFMEM(buf, size));
    free(buf);
    return 0;
}
