// Fuzz target: the deflate decoder (raw and zlib streams), the compressed-data
// records with every filter type, the compressed blocks of the byte reader,
// and the encoder's round trip (both levels, every filter) on the input.
//
// Byte 0 chooses the path, bytes 1-4 give an expected size; the rest is the
// stream (or the bytes to compress).
#include "core/datacontainer.h"
#include "core/inflate_records.h"
#include "core/lzcompress.h"

#include <cstdlib>
#include <cstring>

namespace {

LZCOMPRESS coder;

unsigned ReadLE32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24; }

void Decode(const char *src, unsigned n, unsigned expected, bool zlib) {
    char *dst = (char *)malloc(expected ? expected : 1);
    coder.expectedSize = expected;
    coder.error = 0;
    unsigned reached = zlib ? coder.DEFLATE_zlibBlock(src, n, dst, 0) : coder.DEFLATE_block(src, n, dst, 0);
    if (reached > expected) abort();
    free(dst);
}

// Decompresses a record built from the input as stored files hold it.
void Record(const char *src, unsigned n, unsigned size, int type) {
    Inflate r;
    r.type = type;
    r.packed = (int)n;
    r.size = (int)size;
    r.data = (char *)src;
    free(DeflateDatas(&r));
}

void RoundTrip(const char *src, unsigned n, int how) {
    Inflate *r = nullptr;
    switch (how) {
    case 0: r = InflateNormal(src, n); break;
    case 1: r = InflateQuick(src, n); break;
    case 2: r = InflateWav(src, n); break;
    case 3: r = InflateSub(src, n); break;
    case 4: r = InflateSub4(src, n); break;
    default: r = InflateSub3(src, n); break;
    }
    if (!r) abort();
    char *back = DeflateDatas(r);
    if (!back || TheClassForCompatibility.error != LZ_OK || (n && memcmp(back, src, n) != 0)) abort();
    free(back);
    FreeInflate(r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const unsigned mode = data[0] % 6;
    // At most 1 MB of output, so that a run stays fast.
    const unsigned expected = ReadLE32(data + 1) & 0xFFFFF;
    const unsigned n = (unsigned)(size - 5);
    // Exactly the stream's bytes, so any read past them is caught.
    char *src = (char *)malloc(n ? n : 1);
    memcpy(src, data + 5, n);
    switch (mode) {
    case 0: Decode(src, n, expected, false); break;
    case 1: Decode(src, n, expected, true); break;
    case 2: Record(src, n, expected, data[0] / 6 % 6 - 1); break;
    case 3: {
        // A stored block: u32 packed length, u32 unpacked size, packed bytes.
        CDataReader reader;
        unsigned used = reader.getLZ(src, n);
        if (used > n) abort();
        while (!reader.eod() && !reader.error) free(reader.readString());
        break;
    }
    case 4:
        if (n <= 4096) RoundTrip(src, n, data[0] / 6 % 6);
        break;
    default: {
        // The byte container compressed, stored as a block, read back whole.
        if (!(data[0] & 0x80) && n > 4096) break;
        CDataContainer box;
        box.storeData(src, (int)n);
        if (data[0] & 0x80) box.compressFast();
        else box.compress();
        const unsigned L = box.getLZLength();
        char *block = (char *)malloc((size_t)L + 8);
        for (int i = 0; i < 4; i++) {
            block[i] = (char)(L >> 8 * i);
            block[4 + i] = (char)(n >> 8 * i);
        }
        memcpy(block + 8, box.getLZData(), L);
        CDataReader reader;
        if (reader.getLZ(block, L + 8) != L + 8 || reader.error || reader.getSize() != (int)n ||
            (n && memcmp(reader.getData(), src, n) != 0))
            abort();
        free(block);
        break;
    }
    }
    free(src);
    return 0;
}
