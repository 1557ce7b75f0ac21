// libFuzzer target: the JPEG 2000 memory readers (JP2 files, codestreams and
// length-prefixed streams).
#include "core/jpeg2000.h"

#include <cstdlib>
#include <cstring>

// The low bit of byte 0 picks the reader, its upper seven bits become that reader's last argument,
// and the remaining bytes are the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageMaxPixels = (uint64_t)1 << 16;
    if (size < 1) return 0;
    // Exact size, so memory checkers notice overreads; malloc gets 1 when empty.
    unsigned char* buf = (unsigned char*)malloc(size - 1 ? size - 1 : 1);
    memcpy(buf, data + 1, size - 1);
    IMAGE_DATAS img;
    memset(&img, 0, sizeof(img));
    if (data[0] & 1) READ_JPEG2000_FROM_MEM((const char*)buf, size - 1, &img, data[0] >> 1);
    else READ_JPEG2000(buf, (unsigned)(size - 1), &img, data[0] >> 1);
    free(img.data);
    free(buf);
    return 0;
}
