// PNG writer: signature, IHDR, one IDAT holding the whole zlib stream, IEND.
#include "core/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The values are the PNG colour types themselves and go into IHDR unchanged.
enum { PNG_GREY = 0, PNG_RGB = 2, PNG_RGBA = 6 };

// Bytes per pixel written for a colour type, and bytes per pixel of the record.
int OutBytes(int type) { return type == PNG_GREY ? 1 : type == PNG_RGB ? 3 : 4; }
int InBytes(int type) { return type == PNG_GREY ? 1 : 4; }

// Raw (filtered) size: one filter byte per row plus the row bytes.
uint64_t RawSize(const IMAGE_DATAS* img, int type)
{
    // Widened to 64 bits before multiplying. A 2 x 2 RGB image needs 2 * (2 * 3 + 1) = 14 bytes.
    return (uint64_t)img->height * ((uint64_t)img->width * OutBytes(type) + 1);
}

void Put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Filters every row of the record into `raw` with one filter type.
void FilterRows(const IMAGE_DATAS* img, int type, int filter, unsigned char* raw)
{
    const size_t w = img->width;
    const int ob = OutBytes(type), ib = InBytes(type);
    const size_t rowbytes = w * ob;
    const unsigned char* src = img->data;
    unsigned char* prevrow = nullptr;  // the previous row, unfiltered, as written
    unsigned char* cur = (unsigned char*)malloc(rowbytes ? rowbytes : 1);
    unsigned char* prev = (unsigned char*)calloc(rowbytes ? rowbytes : 1, 1);
    for (size_t y = 0; y < img->height; y++) {
        // Takes the first `ob` bytes of each pixel, which drops the alpha byte when RGB is written
        // from a four-byte record.
        for (size_t x = 0; x < w; x++) memcpy(cur + x * ob, src + (y * w + x) * ib, ob);
        unsigned char* out = raw + y * (rowbytes + 1);
        out[0] = (unsigned char)filter;
        for (size_t i = 0; i < rowbytes; i++) {
            // Predictions come from the unfiltered bytes in `cur` and `prevrow`, not from `out`,
            // since a reader predicts from restored bytes.
            int left = i >= (size_t)ob ? cur[i - ob] : 0;
            int up = prevrow ? prevrow[i] : 0;
            int pred = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) >> 1 : 0;
            // Wraps modulo 256: 5 with a prediction of 10 is stored as 251, and the reader's 251 +
            // 10 wraps back to 5.
            out[1 + i] = (unsigned char)(cur[i] - pred);
        }
        memcpy(prev, cur, rowbytes);
        prevrow = prev;
    }
    free(cur);
    free(prev);
}

size_t Bound(const IMAGE_DATAS* img, int type)
{
    // 57 is everything around the zlib stream: signature 8, IHDR chunk 25, IDAT framing 12, IEND
    // chunk 12.
    return (size_t)compressBound((uLong)RawSize(img, type)) + 57;
}

// Lays out the whole file in `out`; returns the byte count, 0 on failure.
size_t BuildPNG(const IMAGE_DATAS* img, int type, int filter, unsigned char* out, size_t capacity,
                int level = PNG_LEVEL_DEFAULT)
{
    if (!img->data || !ImageSizeAllowed(img->width, img->height)) return 0;
    if (type != PNG_GREY && img->grey) return 0;  // a grey record has one byte per pixel
    if (type != PNG_RGB || filter < 0 || filter > 3) filter = 0;
    size_t bound = Bound(img, type);
    if (bound == 0 || capacity < 57) return 0;
    size_t raw_size = (size_t)RawSize(img, type);
    unsigned char* raw = (unsigned char*)malloc(raw_size);
    if (!raw) return 0;
    FilterRows(img, type, filter, raw);
    // Compress straight into place when the caller's buffer holds the bound,
    // else through a scratch buffer of the bound.
    unsigned char* stream = capacity >= bound ? out + 41 : (unsigned char*)malloc(bound - 57);
    // Passes the room in and receives the stream's real length. The stream starts at offset 41,
    // after the signature, IHDR and the IDAT length and type.
    uLongf n = (uLongf)(bound - 57);
    if (level < PNG_LEVEL_DEFAULT || level > Z_BEST_COMPRESSION) level = PNG_LEVEL_DEFAULT;
    int zr = !stream                        ? Z_MEM_ERROR
             : level == PNG_LEVEL_DEFAULT ? compress(stream, &n, raw, (uLong)raw_size)
                                          : compress2(stream, &n, raw, (uLong)raw_size, level);
    free(raw);
    size_t total = (size_t)n + 57;
    // A chunk's length is a 31-bit number in the file.
    if (zr != Z_OK || total > capacity || n > 0x7FFFFFFFu) {
        if (stream && stream != out + 41) free(stream);
        return 0;
    }
    if (stream != out + 41) {
        memcpy(out + 41, stream, n);
        free(stream);
    }
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    memcpy(out, sig, 8);
    Put32(out + 8, 13);
    memcpy(out + 12, "IHDR", 4);
    Put32(out + 16, img->width);
    Put32(out + 20, img->height);
    out[24] = 8;
    out[25] = (unsigned char)type;
    out[26] = out[27] = out[28] = 0;
    // A chunk's CRC covers its type and data but not its length, so the 13 header bytes must be
    // filled in first.
    Put32(out + 29, (uint32_t)crc("IHDR", out + 16, 13));
    Put32(out + 33, (uint32_t)n);
    memcpy(out + 37, "IDAT", 4);
    // Later offsets depend on n. With n = 100 this CRC sits at 141, the IEND length at 145, its
    // type at 149 and its CRC at 153, for a total of 157.
    Put32(out + 41 + n, (uint32_t)crc("IDAT", out + 41, (int)n));
    Put32(out + 45 + n, 0);
    memcpy(out + 49 + n, "IEND", 4);
    Put32(out + 53 + n, (uint32_t)crc("IEND", nullptr, 0));
    return total;
}

// `size` is written only on success.
int CompressTo(IMAGE_DATAS* img, int type, int filter, char* out, size_t capacity, int* size)
{
    size_t n = BuildPNG(img, type, filter, (unsigned char*)out, capacity);
    if (n == 0 || n > 0x7FFFFFFF) return 0;
    *size = (int)n;
    return 1;
}

int SaveAs(const char* path, IMAGE_DATAS* img, int type, int filter, int level = PNG_LEVEL_DEFAULT)
{
    size_t bound = Bound(img, type);
    if (bound == 0) return 0;
    unsigned char* buf = (unsigned char*)malloc(bound);
    if (!buf) return 0;
    // With the full bound as capacity, the stream is compressed directly into `buf`.
    size_t n = BuildPNG(img, type, filter, buf, bound, level);
    int ok = 0;
    // The file is opened only after the image is built, so a failed compress leaves an existing
    // file as it was.
    if (n > 0) {
        FILE* f = fopen(path, "wb");
        if (f) {
            ok = fwrite(buf, 1, n, f) == n;
            // fclose comes first in the expression so that it runs even after a short write; it
            // can also report a write error that buffering had hidden.
            ok = (fclose(f) == 0) && ok;
        }
    }
    free(buf);
    return ok;
}

int TypeOf(const IMAGE_DATAS* img)
{
    // Grey takes precedence over alpha.
    return img->grey == 1 ? PNG_GREY : img->alpha == 1 ? PNG_RGBA : PNG_RGB;
}

}  // namespace

size_t PNG_BOUND(const IMAGE_DATAS* img)
{
    // RGBA has the most bytes per pixel, so its bound covers the RGB and grey writers too.
    return Bound(img, PNG_RGBA);
}

int SAVE_PNG(const char* path, IMAGE_DATAS* img, int filter)
{
    return SaveAs(path, img, TypeOf(img), filter);
}

int QUICKSAVE_PNG(const char* path, IMAGE_DATAS* img, int filter)
{
    // A grey record is refused by BuildPNG and gives 0.
    return SaveAs(path, img, PNG_RGB, filter);
}

int QUICKSAVE_PNG(const char* path, IMAGE_DATAS* img, int filter, int level)
{
    return SaveAs(path, img, PNG_RGB, filter, level);
}

int COMPRESS_PNG(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size)
{
    return CompressTo(img, PNG_RGB, filter, out, capacity, size);
}

int COMPRESS_PNG_ALPHA(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size)
{
    return CompressTo(img, PNG_RGBA, filter, out, capacity, size);
}

// Reads one byte per pixel from the record; nothing here converts colours to grey.
int COMPRESS_PNG_GRAYSCALE(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size)
{
    return CompressTo(img, PNG_GREY, filter, out, capacity, size);
}
