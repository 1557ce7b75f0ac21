// Compressed-data records and their byte-difference filters.
#include "core/inflate_records.h"

#include <cstdlib>
#include <cstring>

// Compress takes packedCount from this object right after coding and DeflateDatas leaves its
// result code in error, so read the code before the next call.
LZCOMPRESS TheClassForCompatibility;

namespace {

// Wraps one coder run in a record. The stream block passes to the record and FreeInflate releases
// it later; if the record cannot be allocated, the stream is freed here.
Inflate* Compress(const char* data, unsigned int size, int type, bool quick) {
    LZCOMPRESS& c = TheClassForCompatibility;
    char* stream = quick ? c.QuickLZ77_Huffman(data, size) : c.LZ77_Huffman(data, size);
    if (!stream) return nullptr;
    Inflate* r = (Inflate*)malloc(sizeof(Inflate));
    if (!r) {
        free(stream);
        return nullptr;
    }
    r->type = type;
    r->packed = c.packedCount;
    r->size = (int)size;
    r->data = stream;
    return r;
}

// y[i] = x[i] - x[i - stride] (mod 256), the first stride bytes as they are.
void DeltaEncode(const unsigned char* x, unsigned char* y, unsigned n, unsigned stride) {
    for (unsigned i = 0; i < n && i < stride; i++) y[i] = x[i];
    // With stride 1, the bytes 10, 12, 11 become 10, 2, 255; the cast wraps the negative
    // difference.
    for (unsigned i = stride; i < n; i++) y[i] = (unsigned char)(x[i] - x[i - stride]);
}

// The inverse, in place.
void DeltaDecode(unsigned char* y, unsigned n, unsigned stride) {
    // The order must be ascending: y[i - stride] has to be restored before it is added, so 10, 2,
    // 255 gives 10, 12, 11 again.
    for (unsigned i = stride; i < n; i++) y[i] = (unsigned char)(y[i] + y[i - stride]);
}

Inflate* CompressFiltered(const char* data, unsigned int size, int type, unsigned stride) {
    unsigned char* y = (unsigned char*)malloc(size ? size : 1);
    if (!y) return nullptr;
    DeltaEncode((const unsigned char*)data, y, size, stride);
    Inflate* r = Compress((const char*)y, size, type, false);
    free(y);
    return r;
}

}  // namespace

Inflate* InflateNormal(const char* data, unsigned int size) { return Compress(data, size, 0, false); }

Inflate* InflateQuick(const char* data, unsigned int size) { return Compress(data, size, 0, true); }

Inflate* InflateDatas(const char* data, unsigned int size, char type) {
    if (type == 0) return InflateNormal(data, size);
    if (type == 1) return InflateWav(data, size);
    return nullptr;
}

Inflate* InflateWav(const char* data, unsigned int size) {
    const unsigned char* x = (const unsigned char*)data;
    unsigned char* d = (unsigned char*)malloc(size ? size : 1);
    unsigned char* y = (unsigned char*)malloc(size ? size : 1);
    if (!d || !y) {
        free(d), free(y);
        return nullptr;
    }
    DeltaEncode(x, d, size, 2);
    // For 5 bytes h is 2, and y receives d[0], d[2], d[1], d[3], then the untouched x[4].
    const unsigned h = size / 2;
    for (unsigned k = 0; k < h; k++) {
        y[k] = d[2 * k];
        y[h + k] = d[2 * k + 1];
    }
    if (size & 1) y[size - 1] = x[size - 1];  // an odd last byte follows the planes as it is
    Inflate* r = Compress((const char*)y, size, 1, false);
    free(d), free(y);
    return r;
}

Inflate* InflateSub(const char* data, unsigned int size) { return CompressFiltered(data, size, 2, 1); }

// The type numbers are not the strides: type 3 means distance 4 and type 4 distance 3.
// DeflateDatas switches on the same pairs, so change both together.
Inflate* InflateSub4(const char* data, unsigned int size) { return CompressFiltered(data, size, 3, 4); }

Inflate* InflateSub3(const char* data, unsigned int size) { return CompressFiltered(data, size, 4, 3); }

char* DeflateDatas(const Inflate* record) { return DeflateDatas(record, TheClassForCompatibility); }

char* DeflateDatas(const Inflate* record, LZCOMPRESS& c) {
    // The bound stops a damaged size field before it turns into a huge allocation: 10 packed bytes
    // can justify at most 11,352 unpacked ones.
    if (!record || record->size < 0 || record->packed < 0 || record->type < 0 || record->type > 4 ||
        (record->size > 0 && !record->data) ||
        (unsigned long long)record->size > DeflateExpansionBound((unsigned long long)record->packed)) {
        c.error = LZ_ERROR_SIZE;
        return nullptr;
    }
    const unsigned n = (unsigned)record->size;
    // The decoder writes every byte before the position it returns; only
    // the bytes after it are cleared.
    unsigned char* out = (unsigned char*)malloc(n ? n : 1);
    if (!out) {
        c.error = LZ_ERROR_SIZE;
        return nullptr;
    }
    // Decoding is skipped, so the packed bytes of an empty record are not looked at.
    if (n == 0) {
        out[0] = 0;
        c.error = LZ_OK;
        return (char*)out;
    }
    c.expectedSize = n;
    unsigned got = c.DEFLATE_block(record->data, (unsigned)record->packed, (char*)out, 0);
    // Without this clamp n - got would wrap round as unsigned, and memset would run far past the
    // block.
    if (got > n) got = n;
    memset(out + got, 0, n - got);
    // An error the coder has set is kept; only an apparently good run with too few bytes becomes
    // LZ_ERROR_SHORT.
    if (c.error == LZ_OK && got < n) c.error = LZ_ERROR_SHORT;

    switch (record->type) {
        case 1: {
            const unsigned h = n / 2;
            // Interleaving needs a copy, because writing out[1] would destroy a low byte still to
            // be read; n is not 0 here.
            unsigned char* planes = (unsigned char*)malloc(n);
            if (!planes) {
                free(out);
                c.error = LZ_ERROR_SIZE;
                return nullptr;
            }
            memcpy(planes, out, n);
            for (unsigned k = 0; k < h; k++) {
                out[2 * k] = planes[k];
                out[2 * k + 1] = planes[h + k];
            }
            free(planes);
            DeltaDecode(out, 2 * h, 2);  // the odd last byte stays as stored
            break;
        }
        case 2: DeltaDecode(out, n, 1); break;
        case 3: DeltaDecode(out, n, 4); break;
        case 4: DeltaDecode(out, n, 3); break;
        default: break;
    }
    return (char*)out;
}

void FreeInflate(Inflate* record) {
    if (!record) return;
    free(record->data);
    free(record);
}
